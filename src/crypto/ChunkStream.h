#pragma once

// Reading and writing on threads of their own, so that a stream's reads, its
// cipher and its writes overlap. A few reusable buffers go round in order;
// nothing is allocated per chunk.

#include <QtGlobal>

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace Pemrox::Crypto {

struct Chunk
{
    std::unique_ptr<char[]> data;
    qint64 size = 0;
};

// Chunks handed from one thread to another, first in, first out.
class ChunkQueue
{
public:
    void push(Chunk *chunk);
    // The next chunk; nullptr once closed and empty.
    Chunk *pop();
    void close();

private:
    std::mutex m_mutex;
    std::condition_variable m_ready;
    std::deque<Chunk *> m_chunks;
    bool m_closed = false;
};

// Reads a descriptor ahead on a thread: up to limit bytes when given,
// otherwise to its end.
class ReadAhead
{
public:
    ReadAhead(int fd, std::optional<qint64> limit, qint64 chunkSize, int depth);
    ~ReadAhead();
    ReadAhead(const ReadAhead &) = delete;
    ReadAhead &operator=(const ReadAhead &) = delete;

    // The next bytes read, at most size, at data (valid until the next call);
    // 0 at the end (or at the limit), minus an error number when a read failed.
    qint64 next(const char *&data, qint64 size);
    // Stops and joins the thread. The descriptor stands just after the limit
    // once next() has given 0.
    void stop();

private:
    void run(int fd, std::optional<qint64> limit, qint64 chunkSize);

    std::vector<Chunk> m_chunks;
    ChunkQueue m_free;
    ChunkQueue m_filled;
    Chunk *m_current = nullptr;
    qint64 m_at = 0;
    std::thread m_thread;
};

// Writes on a thread what is put in its buffers, in order.
class WriteBehind
{
public:
    // write gives 0 or an error number.
    WriteBehind(std::function<int(const char *, qint64)> write, qint64 chunkSize, int depth);
    ~WriteBehind();
    WriteBehind(const WriteBehind &) = delete;
    WriteBehind &operator=(const WriteBehind &) = delete;

    // Room in the current buffer (never empty), or nullptr after a write failed.
    char *room(qint64 &size);
    // The first bytes of the room now hold data.
    void advance(qint64 size);
    // Copies data in; 0 or the error number of a failed write.
    int put(const char *data, qint64 size);
    // Waits for everything to be written; 0 or the first error number.
    int finish();

private:
    void run();

    std::function<int(const char *, qint64)> m_write;
    qint64 m_chunkSize;
    std::vector<Chunk> m_chunks;
    ChunkQueue m_free;
    ChunkQueue m_filled;
    Chunk *m_current = nullptr;
    std::mutex m_errorMutex;
    int m_error = 0;
    std::thread m_thread;
};

} // namespace Pemrox::Crypto
