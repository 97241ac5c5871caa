#pragma once
// Settings files with the rules of the Windows profile functions: section and key names match
// case-insensitively, blanks around a value are dropped, a missing file or section reads like
// missing keys, and a write creates file, section or key as needed. A file is UTF-8 when all of
// it is well-formed UTF-8 with at least one multi-byte character (a byte order mark counts),
// else windows-1252. A write keeps the file's encoding (a character windows-1252 lacks turns
// the file into UTF-8 rather than being lost); a new file is windows-1252.
#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>

namespace ini {

// Text read: the value (or `def` when the key is missing), cut to `limit` characters (limit < 0: no cut).
QString getString(const QString& file, const QString& section, const QString& key,
                  const QString& def, int limit = -1);

// Whole-number read: the value's leading decimal digits (an optional sign first); a value that
// starts with no digit reads as 0; a missing key gives `def`. Values far outside the 32-bit range
// saturate, so a range check on the result still refuses them.
long long getInt(const QString& file, const QString& section, const QString& key, long long def);

// Writes (creates) the key. Returns false when the file cannot be written.
bool writeString(const QString& file, const QString& section, const QString& key, const QString& value);

// True when the key exists in the section.
bool hasKey(const QString& file, const QString& section, const QString& key);

// A settings file read once and then asked key by key, with the same rules as the functions above
// (for files read as a whole, such as templates).
class Document {
 public:
  // nullopt when the file is missing or cannot be read.
  static std::optional<Document> read(const QString& file);
  static Document fromBytes(const QByteArray& bytes);
  QString getString(const QString& section, const QString& key, const QString& def, int limit = -1) const;
  long long getInt(const QString& section, const QString& key, long long def) const;
  bool hasKey(const QString& section, const QString& key) const;

  struct Doc;

 private:
  std::shared_ptr<const Doc> doc_;
};

}  // namespace ini
