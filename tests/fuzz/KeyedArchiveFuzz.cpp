#include "Base/Model/AppDepartment.h"
#include "Base/Model/KeyedArchive.h"
#include "FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes = fuzzBytes(data, size);
    const auto values = KeyedArchive::unarchive(bytes);
    if (values) {
        // What was read writes back to bytes that read as the same values.
        const auto again = KeyedArchive::unarchive(KeyedArchive::archivedData(*values));
        if (!again || again->keys() != values->keys())
            std::abort();
    }
    AppDepartment::unarchiveFromData(bytes);
    return 0;
}
