/*
 * Detects gzip data by its first two bytes, and streams a gzip source member after member through
 * zlib into ReplaceFileWith. ReplaceFileWith writes the output under a temporary name and renames
 * it over the destination only after this callback returns. Each pass of the loop checks the
 * deadline, refills the input in 256 KiB chunks when zlib has used up the last one, and drains
 * into an output buffer of the same size. It then checks the running total against MaxUnpackedSize
 * and hands the new bytes to the writer. A Failure thrown inside the callback stops it before the
 * rename, so the destination keeps its old content.
 */
#include "core/files/gzip_copy.h"

#include "core/base/failure.h"

#include <QFile>

#include <zlib.h>

#include <functional>

namespace pelvorin {

namespace {

// Every malformed-data case ends here as a PathFileAccessError that carries the source path and a
// short reason.
[[noreturn]] void Corrupt(const QString &source, const char *why)
{
    throw Failure(QStringLiteral("Path/file access error: %1 is not valid gzip data (%2)")
                      .arg(source, QString::fromLatin1(why)),
                  ErrorNumber::PathFileAccessError);
}

// Owns one zlib inflate state. `ready` records whether initialisation succeeded, so the destructor
// calls inflateEnd only on a state that was set up. Copying is deleted because two copies would
// end the same state twice.
struct InflateStream {
    z_stream stream{};
    bool ready = false;
    InflateStream()
    {
        // 15 + 16: a window of 32 KiB, with the gzip header and trailer.
        ready = inflateInit2(&stream, 15 + 16) == Z_OK;
    }
    ~InflateStream()
    {
        if (ready)
            inflateEnd(&stream);
    }
    InflateStream(const InflateStream &) = delete;
    InflateStream &operator=(const InflateStream &) = delete;
};

} // namespace

bool IsGzipFile(const QString &path)
{
    QFile file;
    try {
        // OpenRegularSource throws for anything it refuses, so a missing file, a folder or a pipe
        // reads here as "not gzip" rather than as an error.
        OpenRegularSource(file, path);
    } catch (const Failure &) {
        return false; // the copy that follows says why
    }
    return file.read(2) == QByteArray("\x1f\x8b", 2);
}

void UnpackGzipReplacing(const QString &source, const QString &destination, const CopyOptions &options)
{
    QFile in;
    OpenRegularSource(in, source);
    ReplaceFileWith(destination, options, [&](const std::function<void(QByteArrayView)> &write) {
        InflateStream inflate;
        if (!inflate.ready)
            Corrupt(source, "the decompressor cannot start");
        constexpr qint64 chunkSize = 1 << 18;
        QByteArray input;
        QByteArray output(chunkSize, Qt::Uninitialized);
        qint64 written = 0;
        // Set after a pass that returned Z_STREAM_END. It is used to reset for a following member
        // and, after the loop, to tell a complete stream from a cut one.
        bool memberEnded = false;
        for (;;) {
            if (options.deadline && std::chrono::steady_clock::now() >= *options.deadline)
                throw Failure(
                    QStringLiteral("Path/file access error: unpacking %1 took too long").arg(source),
                    ErrorNumber::PathFileAccessError);
            // New input is read only once zlib has taken all of the previous chunk; an empty read
            // means the source is exhausted and ends the loop.
            if (inflate.stream.avail_in == 0) {
                input = in.read(chunkSize);
                if (input.isEmpty())
                    break;
                if (options.sourceRead)
                    options.sourceRead(input);
                inflate.stream.next_in = reinterpret_cast<Bytef *>(input.data());
                inflate.stream.avail_in = static_cast<uInt>(input.size());
            }
            // Another member may follow the end of one.
            if (memberEnded) {
                if (inflateReset(&inflate.stream) != Z_OK)
                    Corrupt(source, "a member cannot follow");
                memberEnded = false;
            }
            inflate.stream.next_out = reinterpret_cast<Bytef *>(output.data());
            inflate.stream.avail_out = static_cast<uInt>(output.size());
            const int status = ::inflate(&inflate.stream, Z_NO_FLUSH);
            // Z_BUF_ERROR only says that no progress was possible with the current buffers, which
            // zlib does not treat as fatal; other statuses mean the data is damaged.
            if (status != Z_OK && status != Z_STREAM_END && status != Z_BUF_ERROR)
                Corrupt(source, inflate.stream.msg ? inflate.stream.msg : "damaged");
            const qint64 produced = output.size() - inflate.stream.avail_out;
            written += produced;
            // The total is checked before the slice is written, so nothing past the limit reaches
            // the file; MaxUnpackedSize >> 30 is 4, giving "more than 4 GiB".
            if (written > MaxUnpackedSize)
                throw Failure(QStringLiteral("Path/file access error: %1 unpacks to more than %2 GiB")
                                  .arg(source)
                                  .arg(MaxUnpackedSize >> 30),
                              ErrorNumber::PathFileAccessError);
            write(QByteArrayView(output.constData(), produced));
            memberEnded = status == Z_STREAM_END;
        }
        // An empty source, or one that ends inside a member, leaves the loop with memberEnded
        // false and is refused here.
        if (!memberEnded)
            Corrupt(source, "it ends too soon");
    });
}

} // namespace pelvorin
