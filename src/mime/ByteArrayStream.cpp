// SPDX-License-Identifier: GPL-3.0-or-later
#include "mime/ByteArrayStream.h"

#include "mime/MimeInit.h"

#include <algorithm>
#include <cstring>

namespace qp::mime::detail {

namespace {

// The instance: GMime's stream state, then either the bytes or the sink (each owned).
struct ByteArrayStream {
    // Must stay the first member: GObject and the casts in this file treat a pointer to the
    // instance as a pointer to its GMimeStream.
    GMimeStream parent;
    // The functions that create a stream set exactly one of these two pointers, and the stream
    // functions tell the two kinds apart by which one is null.
    QByteArray* bytes;
    std::function<void(QByteArrayView)>* sink;
};

// An unchecked cast, valid only for streams created with byteArrayStreamType().
ByteArrayStream* self(GMimeStream* stream) {
    return reinterpret_cast<ByteArrayStream*>(stream);
}

// A bound_end of -1 means the stream is open-ended, so its end follows the array as it grows. A
// sink has no array and ends wherever it has got to.
gint64 boundEnd(GMimeStream* stream) {
    const ByteArrayStream* s = self(stream);
    if (stream->bound_end != -1)
        return stream->bound_end;
    return s->bytes ? gint64(s->bytes->size()) : stream->position;
}

ssize_t streamRead(GMimeStream* stream, char* buffer, size_t length) {
    ByteArrayStream* s = self(stream);
    if (!s->bytes)
        return -1;
    // Clips the request to what is left: at position 8 with the end at 10, asking for 16 bytes
    // gives 2. Exactly at the end the result is 0; beyond it, -1.
    const gint64 n = std::min<gint64>(boundEnd(stream) - stream->position, gint64(length));
    if (n < 0)
        return -1;
    if (n > 0) {
        std::memcpy(buffer, s->bytes->constData() + stream->position, size_t(n));
        stream->position += n;
    }
    return ssize_t(n);
}

ssize_t streamWrite(GMimeStream* stream, const char* buffer, size_t length) {
    ByteArrayStream* s = self(stream);
    // The sink gets a view of the writer's buffer, not a copy, so it must copy whatever it wants
    // to keep after the call. The position still advances, so tell reports the total written.
    if (s->sink) {
        (*s->sink)(QByteArrayView(buffer, qsizetype(length)));
        stream->position += gint64(length);
        return ssize_t(length);
    }
    QByteArray& bytes = *s->bytes;
    if (stream->bound_end == -1 && stream->position == bytes.size()) {
        // The usual case: appending, which grows the array in steps rather than per write.
        bytes.append(buffer, qsizetype(length));
        stream->position += gint64(length);
        return ssize_t(length);
    }
    gint64 end = stream->bound_end;
    // Overwriting in an open-ended stream may run past the array: with 8 bytes, position 4 and 10
    // to write, it first grows to 14. A bounded stream keeps its end, and the write is cut short
    // there.
    if (end == -1) {
        end = std::max<gint64>(bytes.size(), stream->position + gint64(length));
        bytes.resize(qsizetype(end));
    }
    const gint64 n = std::min<gint64>(end - stream->position, gint64(length));
    if (n < 0)
        return -1;
    if (n > 0) {
        // The non-const data() detaches a shared array first, so the caller's array and other
        // streams over the same bytes do not change.
        std::memcpy(bytes.data() + stream->position, buffer, size_t(n));
        stream->position += n;
    }
    return ssize_t(n);
}

// Writes go straight to the array or the sink, so nothing is waiting to be flushed.
int streamFlush(GMimeStream*) {
    return 0;
}

// The bytes stay available after closing; they are released in finalize().
int streamClose(GMimeStream*) {
    return 0;
}

gboolean streamEos(GMimeStream* stream) {
    return self(stream)->sink || stream->position >= boundEnd(stream);
}

// A substream returns to its own start, not to the start of the array.
int streamReset(GMimeStream* stream) {
    stream->position = stream->bound_start;
    return 0;
}

// As GMime's memory stream: outside a bounded stream is an error; past the end of an
// unbounded one the stream grows (with zeros).
gint64 streamSeek(GMimeStream* stream, gint64 offset, GMimeSeekWhence whence) {
    ByteArrayStream* s = self(stream);
    // Bytes given to the sink are gone, so there is nothing to move back to.
    if (s->sink)
        return -1;
    const gint64 end = boundEnd(stream);
    gint64 wanted = stream->position;
    switch (whence) {
    case GMIME_STREAM_SEEK_SET:
        wanted = offset;
        break;
    case GMIME_STREAM_SEEK_CUR:
        wanted = stream->position + offset;
        break;
    case GMIME_STREAM_SEEK_END:
        // The offset is added, so it is normally negative: with the end at 20, an offset of -4
        // leads to 16.
        wanted = end + offset;
        break;
    }
    if (wanted < stream->bound_start || (stream->bound_end != -1 && wanted > end))
        return -1;
    if (wanted > end)
        s->bytes->resize(qsizetype(wanted), '\0');
    stream->position = wanted;
    return stream->position;
}

// Counted from the start of the array, also in a substream with a later start.
gint64 streamTell(GMimeStream* stream) {
    return stream->position;
}

gint64 streamLength(GMimeStream* stream) {
    if (self(stream)->sink)
        return -1;
    return boundEnd(stream) - stream->bound_start;
}

// Declared early because the type's registration leads through classInit() to streamSubstream(),
// which itself needs the type.
GType byteArrayStreamType();

GMimeStream* streamSubstream(GMimeStream* stream, gint64 start, gint64 end) {
    const ByteArrayStream* s = self(stream);
    if (!s->bytes)
        return nullptr;
    auto* sub = static_cast<GMimeStream*>(g_object_new(byteArrayStreamType(), nullptr));
    // The same bytes, shared: a part read from a message costs no copy of its content.
    self(sub)->bytes = new QByteArray(*s->bytes);
    // Both bounds are offsets into the whole array, not relative to the parent stream's start.
    g_mime_stream_construct(sub, start, end);
    return sub;
}

void finalize(GObject* object) {
    ByteArrayStream* s = reinterpret_cast<ByteArrayStream*>(object);
    delete s->bytes;
    delete s->sink;
    s->bytes = nullptr;
    s->sink = nullptr;
    // The parent class frees GMime's own state, so this comes last. The lookup starts from the
    // object's actual class, which relies on no other type deriving from this one.
    G_OBJECT_CLASS(g_type_class_peek_parent(G_OBJECT_GET_CLASS(object)))->finalize(object);
}

void classInit(gpointer klass, gpointer) {
    G_OBJECT_CLASS(klass)->finalize = finalize;
    GMimeStreamClass* streamClass = GMIME_STREAM_CLASS(klass);
    streamClass->read = streamRead;
    streamClass->write = streamWrite;
    streamClass->flush = streamFlush;
    streamClass->close = streamClose;
    streamClass->eos = streamEos;
    streamClass->reset = streamReset;
    streamClass->seek = streamSeek;
    streamClass->tell = streamTell;
    streamClass->length = streamLength;
    streamClass->substream = streamSubstream;
}

// Leaves both pointers null until the creating function sets one, so finalize() can delete them in
// any state.
void instanceInit(GTypeInstance* instance, gpointer) {
    ByteArrayStream* s = reinterpret_cast<ByteArrayStream*>(instance);
    s->bytes = nullptr;
    s->sink = nullptr;
}

GType byteArrayStreamType() {
    // GLib accepts a type name only once, so the registration sits in a static initialiser, which
    // C++ runs a single time even with several threads. GMime is initialised first because the
    // parent type comes from it.
    static const GType type = [] {
        ensureMimeInitialised();
        return g_type_register_static_simple(GMIME_TYPE_STREAM, "QpByteArrayStream",
                                             sizeof(GMimeStreamClass), classInit,
                                             sizeof(ByteArrayStream), instanceInit, GTypeFlags(0));
    }();
    return type;
}

} // namespace

GMimeStream* newByteArrayStream(const QByteArray& bytes) {
    auto* stream = static_cast<GMimeStream*>(g_object_new(byteArrayStreamType(), nullptr));
    // An array over memory it does not own (fromRawData, a literal) is copied: the stream
    // and the parts read from it may outlive that memory.
    const bool owning =
        bytes.isEmpty() || const_cast<QByteArray&>(bytes).data_ptr().d_ptr() != nullptr;
    // Copying the QByteArray only adds a reference, while building one from pointer and size
    // copies the bytes.
    self(stream)->bytes =
        new QByteArray(owning ? bytes : QByteArray(bytes.constData(), bytes.size()));
    g_mime_stream_construct(stream, 0, -1);
    return stream;
}

// The array starts empty with the position at 0, so writes in sequence take the append path and
// use the reserved room.
GMimeStream* newByteArrayOutput(qsizetype room) {
    GMimeStream* stream = newByteArrayStream();
    self(stream)->bytes->reserve(room);
    return stream;
}

// A sink gives an empty array. Later writes to the stream detach from the array returned here, so
// it keeps its content.
QByteArray byteArrayStreamBytes(GMimeStream* stream) {
    const ByteArrayStream* s = self(stream);
    return s->bytes ? *s->bytes : QByteArray();
}

GMimeStream* newSinkStream(std::function<void(QByteArrayView)> sink) {
    auto* stream = static_cast<GMimeStream*>(g_object_new(byteArrayStreamType(), nullptr));
    // The bytes pointer stays null, which makes reads and substreams of this stream fail.
    self(stream)->sink = new std::function<void(QByteArrayView)>(std::move(sink));
    g_mime_stream_construct(stream, 0, -1);
    return stream;
}

} // namespace qp::mime::detail
