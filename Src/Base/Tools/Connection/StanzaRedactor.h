#pragma once

#include <QtCore/QString>
#include <memory>

class XMLElement;
using XMLElementPtr = std::shared_ptr<XMLElement>;

// Formats a stanza for a log line with every secret replaced by "***": passwords, SMS codes,
// tokens, sequence ids, signs, call keys, the login packets' encrypted texts, and the values
// of table columns with such names.
class StanzaRedactor
{
public:
    static QString format(const XMLElementPtr& element);
    static bool isSecretName(const QString& name);

    // An address or error text for a log line: the value of every "name=value" pair with a
    // secret name (a token, a password) becomes "***".
    static QString redactText(const QString& text);
};
