#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QPair>
#include <QtCore/QString>
#include <QtCore/QVarLengthArray>
#include <memory>

class XMLElement;
using XMLElementPtr = std::shared_ptr<XMLElement>;

// One element of an XML tree: qualified name, namespace, attributes in document order, child
// elements and the text between them. An empty xmlns inherits the parent's namespace on output;
// "xmlns" read or written as an attribute is the element's namespace.
class XMLElement : public std::enable_shared_from_this<XMLElement>
{
public:
    using Attribute = QPair<QString, QString>;

    static XMLElementPtr create(const QString& name, const QString& xmlns = {});

    const QString& name() const { return m_name; }
    const QString& xmlns() const { return m_xmlns; }
    void setXmlns(const QString& xmlns);

    QString attribute(const QString& name) const;
    bool hasAttribute(const QString& name) const;
    void setAttribute(const QString& name, const QString& value);
    void removeAttribute(const QString& name);
    const QList<Attribute>& attributes() const { return m_attributes; }

    const QList<XMLElementPtr>& children() const { return m_children; }
    XMLElementPtr elementForName(const QString& name) const;
    XMLElementPtr elementForName(const QString& name, const QString& xmlns) const;
    QList<XMLElementPtr> elementsForName(const QString& name) const;
    // Detaches the child from any previous parent; adding an ancestor of this element is refused.
    void addChild(const XMLElementPtr& child);
    void removeChild(const XMLElementPtr& child);

    // All text below this element, in document order.
    QString stringValue() const;
    // Replaces every child and all text with the given text.
    void setStringValue(const QString& text);

    XMLElementPtr parent() const { return m_parent.lock(); }

    QString compactXMLString() const;
    QByteArray compactXMLData() const;

    // Parses a whole document (UTF-8 whatever its declaration says); no DTD, entities or network.
    static XMLElementPtr parse(const QByteArray& data, QString* error = nullptr);
    static XMLElementPtr parse(const QString& text, QString* error = nullptr);

    explicit XMLElement(QString name, QString xmlns = {});
    XMLElement(const XMLElement&) = delete;
    XMLElement& operator=(const XMLElement&) = delete;

private:
    friend class XMLStreamParser;

    // Text that stands before the child with index `before` (or after all children).
    struct TextRun
    {
        qsizetype before = 0;
        QString text;
    };

    void appendText(const QString& text);
    void appendStringValue(QString& out) const;
    void write(QString& out, const QString& defaultNs) const;
    bool isAncestorOrSelf(const XMLElement* element) const;

    QString m_name;
    QString m_xmlns;
    // Set when a parsed element undeclared its parent's default namespace (xmlns="").
    bool m_clearsDefaultNs = false;
    std::weak_ptr<XMLElement> m_parent;
    QList<Attribute> m_attributes;
    QList<XMLElementPtr> m_children;
    QVarLengthArray<TextRun, 1> m_texts;
};
