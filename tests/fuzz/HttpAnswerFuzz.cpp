#include "FuzzSupport.h"
#include "Platform/HttpAnswerReader.h"

namespace {

struct Outcome
{
    HttpAnswerReader::State state;
    int status;
    QByteArray body;
    bool tooLarge;
    bool operator==(const Outcome&) const = default;
};

Outcome read(QByteArrayView bytes, qint64 limit, qsizetype split, bool closed)
{
    HttpAnswerReader reader(limit);
    reader.feed(bytes.first(split));
    reader.feed(bytes.sliced(split));
    if (closed)
        reader.finish();
    if (reader.body().size() > limit)
        std::abort();
    return {reader.state(), reader.status(), reader.body(), reader.tooLarge()};
}

} // namespace

// An HTTP answer reads the same however its bytes are split, never holds a body past its limit,
// and fails as too large exactly when a larger limit would have read a body past it.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 3)
        return 0;
    const qint64 limit = data[0] % 64;
    const bool closed = data[1] % 2;
    const QByteArrayView bytes = fuzzBytes(data + 3, size - 3);
    const qsizetype split = bytes.isEmpty() ? 0 : data[2] % (bytes.size() + 1);
    const Outcome whole = read(bytes, limit, bytes.size(), closed);
    if (!(read(bytes, limit, split, closed) == whole))
        std::abort();
    // Byte by byte as well.
    HttpAnswerReader reader(limit);
    for (qsizetype i = 0; i < bytes.size(); ++i)
        reader.feed(bytes.sliced(i, 1));
    if (closed)
        reader.finish();
    if (!(Outcome{reader.state(), reader.status(), reader.body(), reader.tooLarge()} == whole))
        std::abort();
    if (whole.state == HttpAnswerReader::State::Done) {
        if (whole.status < 200 || whole.status > 999 || whole.tooLarge)
            std::abort();
        // Within a larger limit the same answer reads the same.
        if (!(read(bytes, limit + 64, split, closed) == whole))
            std::abort();
    }
    if (whole.tooLarge && whole.state != HttpAnswerReader::State::Failed)
        std::abort();
    return 0;
}
