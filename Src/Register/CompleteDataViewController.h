#pragma once

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QStringList>
#include <QtWidgets/QWidget>

class FormWindow;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

// The short profile form a new account fills in before it uses the main window. Only the name is
// required; the rest folds away behind the tips button and is sent all the same.
class CompleteDataViewController : public QWidget
{
    Q_OBJECT
public:
    explicit CompleteDataViewController(QWidget* parent = nullptr);

    QLineEdit* nameTextField() const { return m_nameTextField; }
    QComboBox* sexComboBox() const { return m_sexComboBox; }
    QComboBox* yearComboBox() const { return m_yearComboBox; }
    QComboBox* monthComboBox() const { return m_monthComboBox; }
    QComboBox* dayComboBox() const { return m_dayComboBox; }
    QLineEdit* addressTextField() const { return m_addressTextField; }
    QLineEdit* universityTextField() const { return m_universityTextField; }
    QPushButton* submitButton() const { return m_submitBtn; }
    QPushButton* tipsBtn() const { return m_tipsBtn; }
    QLabel* msgLab() const { return m_msgLab; }
    bool isOn() const { return m_isOn; }

    void controlTextDidChange(QLineEdit* field);
    void submitBtn();
    void clickChangeWindowHeight();
    QString settingBirthStr() const;
    bool birthdayIsRight() const;
    void setComboBoxInitDate();
    void showText(const QString& text);

    // The columns and values of the completion request for what the form holds now.
    QStringList requestColumns() const;
    QStringList requestValues() const;

Q_SIGNALS:
    // The server took the profile and the account's data is pulled.
    void completed();

private:
    void getPersonInfo();
    void pullAfterCompletion();
    void setHidden(bool hidden, const QString& tipsText);
    void fillDays();
    void changeRegion(QComboBox* provinces, QComboBox* cities, QComboBox* areas,
                      bool provinceChosen);

    QLineEdit* m_nameTextField = nullptr;
    QComboBox* m_sexComboBox = nullptr;
    QComboBox* m_yearComboBox = nullptr;
    QComboBox* m_monthComboBox = nullptr;
    QComboBox* m_dayComboBox = nullptr;
    QComboBox* m_provincesComboxBox = nullptr;
    QComboBox* m_citiesComboxBox = nullptr;
    QComboBox* m_areasComboxBox = nullptr;
    QLineEdit* m_addressTextField = nullptr;
    QComboBox* m_homeProvincesComboxBox = nullptr;
    QComboBox* m_homeCitiesComboxBox = nullptr;
    QComboBox* m_homeAreasComboxBox = nullptr;
    QLineEdit* m_universityTextField = nullptr;
    QLabel* m_msgLab = nullptr;
    QPushButton* m_submitBtn = nullptr;
    QPushButton* m_tipsBtn = nullptr;
    QList<QWidget*> m_optional;
    bool m_isOn = true;
    // Set once the server took the profile: a resubmission after a failed pull only pulls again.
    bool m_profileSent = false;
    bool m_waiting = false;
};

// The window of the form; it has no close, minimise or zoom button and is left only by
// submitting. It stays above the main window's grey cover until the server took the profile.
class CompleteDataWindowController : public QObject
{
    Q_OBJECT
public:
    explicit CompleteDataWindowController(QObject* parent = nullptr);
    ~CompleteDataWindowController() override;

    FormWindow* window() const { return m_window; }
    CompleteDataViewController* contentViewController() const { return m_pane; }
    void showWindow();

private:
    QPointer<FormWindow> m_window;
    CompleteDataViewController* m_pane = nullptr;
};
