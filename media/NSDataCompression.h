#pragma once
// zlib (RFC 1950) and gzip (RFC 1952) streams over byte arrays. std::nullopt stands for a failed
// operation; an empty input answers itself. Stateless, thread-safe.
//
// The level flag: 0 selects zlib level 1 (fastest), any other value level 9 (best).

#include <QByteArray>
#include <optional>

std::optional<QByteArray> zlibDeflateWithLevel(const QByteArray& data, int level);
std::optional<QByteArray> zlibDeflate(const QByteArray& data);
// A complete zlib stream only; a gzip header, a truncated or corrupt stream fail.
std::optional<QByteArray> zlibInflate(const QByteArray& data);
std::optional<QByteArray> gzipDeflateWithLevel(const QByteArray& data, int level);
std::optional<QByteArray> gzipDeflate(const QByteArray& data);
// A complete zlib or gzip stream, detected from its header. Only the first member is read.
std::optional<QByteArray> gzipInflate(const QByteArray& data);
