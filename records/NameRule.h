#pragma once
// Names that become folder or file names under the program folder: decoder manufacturers (one
// folder each) and decoder types (one .dec file each). The same rule holds wherever a name comes
// from: typed into a grid, read from the template, from an imported file or a foreign database.
// Names from the database are looked up on disk without regard to case, so "Default.dec" and
// "default.dec" are the same file.
#include <QString>

namespace velkor::names {

// The characters a name must not contain besides the double quote, kept as one text in this order.
extern const QString kForbiddenChars;

enum class NameCheck { Ok, BadLength, BadChar };
// 1 to 8 characters, no double quote, none of kForbiddenChars (so neither "/", "\" nor "..").
NameCheck checkName(const QString& name);
inline bool validName(const QString& name) { return checkName(name) == NameCheck::Ok; }

// The message a refused name gets in the manufacturers dialog and in the decoder types dialog.
QString manufNameMessage(NameCheck check);
QString decoderNameMessage(NameCheck check);

enum class NumberCheck { Ok, NotANumber, OutOfRange };
// A manufacturer number typed into a cell: a number (German format), rounded to a whole number,
// 0 to 255. `number` receives it when the check passes.
NumberCheck checkManufNumber(const QString& cell, int* number = nullptr);

// The entry of `dir` whose name equals `name` without regard to case: the exact spelling when it
// exists, else the first match in name order. Empty when there is none or the name is not a plain
// file name (contains "/", "\" or is "." / "..").
QString findEntry(const QString& dir, const QString& name);

// The folder of a decoder manufacturer under `progDir` (an existing one in whatever case, else the
// path it would get). Empty for a name that breaks the rule.
QString manufFolder(const QString& progDir, const QString& manufName);
// The manufacturer's folder when it exists (in whatever case); empty when there is none or the
// name breaks the rule.
QString existingManufFolder(const QString& progDir, const QString& manufName);
// The description file <type>.dec in the manufacturer's folder (an existing one in whatever case,
// else the path it would get). Empty when either name breaks the rule.
QString decoderFile(const QString& progDir, const QString& manufName, const QString& decoderName);

}  // namespace velkor::names
