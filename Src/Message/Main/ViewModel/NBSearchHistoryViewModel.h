#pragma once

#include "Base/Model/AttributedString.h"

#include <QtCore/QDateTime>
#include <QtCore/QList>
#include <QtCore/QString>
#include <functional>
#include <memory>
#include <optional>

class AppMessage;
class AppUser;
using AppMessagePtr = std::shared_ptr<AppMessage>;
using AppUserPtr = std::shared_ptr<AppUser>;

// A search in one conversation's stored history: pages of one content type, text searches and
// one-line snippets whose kind label leads and whose matched text is coloured. The store is read
// on the view models' store queue; results come on the main thread while the model lives.
class NBSearchHistoryViewModel
{
public:
    using Results = std::function<void(const QList<AppMessagePtr>& records)>;

    static constexpr int kPageSize = 20;

    NBSearchHistoryViewModel(const AppUserPtr& user, const QString& groupJid, int contentType);
    ~NBSearchHistoryViewModel();
    NBSearchHistoryViewModel(const NBSearchHistoryViewModel&) = delete;
    NBSearchHistoryViewModel& operator=(const NBSearchHistoryViewModel&) = delete;

    QString currentJid;
    int contentType = 0;
    QDateTime msgDate;

    // Sent records of the model's type, oldest first, 20 a page, with their time bars.
    void getContentArrayByPage(int page, Results done);
    // The first 20 sent records of any type whose searchable text holds `searchText`.
    void getSearchResults(const QString& searchText, Results done);
    // Every sent record of the model's own type whose searchable text holds `searchText`.
    void getSearchResultsAndContentType(const QString& searchText, int ignoredType, Results done);

    // The records with a snippet (kept in `atributeStr`), in order; others are left out.
    static QList<AppMessagePtr> markSearchResults(const QList<AppMessagePtr>& records,
                                                  const QString& searchText);
    static std::optional<AttributedString> markWithContentStr(const QString& content,
                                                              const QString& searchText,
                                                              const QString& markString,
                                                              quint32 markColor);
    static quint32 matchColor();

    void updateShowTime(const QList<AppMessagePtr>& records);
    bool displayTime(const QDateTime& date);

private:
    void run(std::function<QList<AppMessagePtr>()> read, bool timeBars, Results done);

    std::shared_ptr<NBSearchHistoryViewModel*> m_life;
};
