#include "state/RecordShown.h"

namespace velkor {

namespace {
std::function<RecordShown()>& source() {
  static std::function<RecordShown()> s;
  return s;
}
}  // namespace

RecordShown recordShown() { return source() ? source()() : RecordShown{}; }
void setRecordShownSource(std::function<RecordShown()> s) { source() = std::move(s); }

}  // namespace velkor
