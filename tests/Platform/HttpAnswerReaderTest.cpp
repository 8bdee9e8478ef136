/*
 * Feeds a table of raw HTTP answers to HttpAnswerReader and compares what it makes of them. read()
 * plays the connection: it pushes the bytes in pieces, calls finish() for the end of the
 * connection and copies the results out. Each row runs whole, byte by byte and in sevens, so a
 * result that depends on where a piece ends shows up.
 */
#include "Platform/HttpAnswerReader.h"

#include <gtest/gtest.h>

namespace {

using State = HttpAnswerReader::State;

struct Outcome
{
    State state;
    int status;
    QByteArray body;
    bool tooLarge;
};

// Fed in pieces of `step` bytes (0: whole), then the connection ends.
Outcome read(const QByteArray& bytes, qint64 limit, qsizetype step)
{
    HttpAnswerReader reader(limit);
    if (step == 0) {
        reader.feed(bytes);
    } else {
        // The last piece is cut to what is left: 16 bytes in sevens go in as 7, 7 and 2. Feeding
        // goes on after the reader has settled, so later bytes must not change a finished result.
        for (qsizetype at = 0; at < bytes.size(); at += step)
            reader.feed(QByteArrayView(bytes).sliced(at, qMin(step, bytes.size() - at)));
    }
    reader.finish();
    return {reader.state(), reader.status(), reader.body(), reader.tooLarge()};
}

TEST(HttpAnswerReaderTest, EveryFramingReadsTheSameHoweverTheBytesArriveAndWithinItsLimit)
{
    const QByteArray ok = "HTTP/1.1 200 OK\r\n";
    // tooLarge is about the body alone: chunks of 3 + 3 bytes pass a limit of 5, and FFFFFFFFFFFF
    // fails on its claim with one byte arrived, while an endless head fails with the flag unset.
    const struct
    {
        const char* name;
        QByteArray bytes;
        qint64 limit;
        State state;
        int status;
        QByteArray body;
        bool tooLarge;
    } cases[] = {
        {"length", ok + "Content-Length: 5\r\n\r\nhelloEXTRA", 5, State::Done, 200, "hello", false},
        {"length past the limit", ok + "Content-Length: 6\r\n\r\nhello!", 5, State::Failed, 0, "",
         true},
        {"chunked", ok + "Transfer-Encoding: chunked\r\n\r\n3\r\nhel\r\n2;x=1\r\nlo\r\n0\r\n\r\n",
         5, State::Done, 200, "hello", false},
        {"chunked past the limit",
         ok + "Transfer-Encoding: chunked\r\n\r\n3\r\nhel\r\n3\r\nlo!\r\n0\r\n\r\n", 5,
         State::Failed, 0, "", true},
        {"chunk claiming more than the limit",
         ok + "Transfer-Encoding: chunked\r\n\r\nFFFFFFFFFFFF\r\nx", 5, State::Failed, 0, "", true},
        {"negative chunk", ok + "Transfer-Encoding: chunked\r\n\r\n-3\r\nabc\r\n0\r\n\r\n", 5,
         State::Failed, 0, "", false},
        {"to the close", ok + "\r\nhello", 5, State::Done, 200, "hello", false},
        {"to the close past the limit", ok + "\r\nhello!", 5, State::Failed, 0, "", true},
        {"interim answer first",
         "HTTP/1.1 100 Continue\r\n\r\n" + ok + "Content-Length: 2\r\n\r\nhi", 5, State::Done, 200,
         "hi", false},
        {"no content", "HTTP/1.1 204 No Content\r\n\r\n", 5, State::Done, 204, "", false},
        {"cut short", ok + "Content-Length: 9\r\n\r\nhello", 9, State::Failed, 0, "", false},
        {"not HTTP", "SMTP ready\r\n\r\n", 5, State::Failed, 0, "", false},
        {"head without end", ok + QByteArray(HttpAnswerReader::kMaxHeadBytes, 'h'), 5,
         State::Failed, 0, "", false},
    };
    for (const auto& c : cases) {
        for (const qsizetype step : {qsizetype(0), qsizetype(1), qsizetype(7)}) {
            SCOPED_TRACE(std::string(c.name) + " in pieces of " + std::to_string(step));
            const Outcome o = read(c.bytes, c.limit, step);
            EXPECT_EQ(o.state, c.state);
            // Failed rows hold 0 as a filler, so their status is not compared.
            if (c.state == State::Done) {
                EXPECT_EQ(o.status, c.status);
            }
            EXPECT_EQ(o.body, c.body);
            EXPECT_EQ(o.tooLarge, c.tooLarge);
            EXPECT_LE(o.body.size(), c.limit);
        }
    }
}

} // namespace
