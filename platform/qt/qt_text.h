#pragma once
// The one place where latin-1 texts meet Qt strings.
#include <QString>
#include <string>

namespace korvalis {

inline QString ToQString(const std::string& latin1) {
  return QString::fromLatin1(latin1.data(), static_cast<qsizetype>(latin1.size()));
}

// Characters outside latin-1 become '?'.
inline std::string FromQString(const QString& text) {
  const QByteArray bytes = text.toLatin1();
  return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

}  // namespace korvalis
