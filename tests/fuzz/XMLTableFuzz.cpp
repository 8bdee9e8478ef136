/*
 * Parses the input as XML, has AppCenter read it as a table, and aborts when the text of a value
 * in the resulting rows contains a comma.
 */
#include "Base/Tools/AppCenter.h"
#include "FuzzSupport.h"
#include "Platform/XMLElement.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes = fuzzBytes(data, size);
    const XMLElementPtr root = XMLElement::parse(bytes);
    const QList<QVariantMap> rows = AppCenter::parseXMLTable(root);
    for (const QVariantMap& row : rows)
        for (auto it = row.cbegin(); it != row.cend(); ++it)
            if (it.value().toString().contains(QLatin1Char(',')))
                std::abort();
    return 0;
}
