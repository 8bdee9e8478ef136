#include "Base/Tools/SafePath.h"

namespace SafePath {

namespace {

bool isControl(QChar c)
{
    const ushort u = c.unicode();
    return u < 0x20 || u == 0x7F || (u >= 0x80 && u < 0xA0);
}

} // namespace

QString safeComponent(const QString& name, const QString& fallback)
{
    const qsizetype slash =
        std::max(name.lastIndexOf(QLatin1Char('/')), name.lastIndexOf(QLatin1Char('\\')));
    QString component = slash < 0 ? name : name.mid(slash + 1);
    component.removeIf(isControl);
    if (component.isEmpty() || component == QLatin1String(".") ||
        component == QLatin1String("..")) {
        return fallback;
    }
    return component;
}

bool isSafeComponent(const QString& name)
{
    return !name.isEmpty() && safeComponent(name, QString()) == name;
}

bool isSafeAccountName(const QString& account)
{
    if (account.isEmpty() || account.size() > 200 || account == QLatin1String(".") ||
        account == QLatin1String("..")) {
        return false;
    }
    for (const QChar c : account) {
        const ushort u = c.unicode();
        const bool ok = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') ||
                        (u >= '0' && u <= '9') || u == '_' || u == '.' || u == '@' || u == '-';
        if (!ok) {
            return false;
        }
    }
    return true;
}

} // namespace SafePath
