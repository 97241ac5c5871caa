#pragma once
// What the record form of the main window shows, for the windows it opens (cab, switch panel):
// the texts of its boxes as they stand. The main window installs the source; without one every
// text is empty.
#include <QString>
#include <functional>

namespace velkor {

struct RecordShown {
  QString dc_adr, st_sname, dc_recno, dc_type;
};

RecordShown recordShown();
void setRecordShownSource(std::function<RecordShown()> source);

}  // namespace velkor
