#pragma once
// Every cab's and switch panel's question to the station (state queries) goes through one place:
// the answers the station still owes are let pass, what waits is dropped, the request goes out and
// its answer is read to its end, past the acknowledgements of earlier commands where the family
// has them. An answer that is not whole in time leaves the station behind (stationBehind): it may
// still come, and the next question, of any window, lets it pass first, up to the bound
// (owedBound). Callers run it inside an exchange of station/Exchange.h.
#include <QByteArray>

#include "station/question.h"

namespace velkor {

struct Answer {
  bool whole = false;  // this question's answer came to its end (Question::whole)
  QByteArray bytes;    // what came, past the acknowledgements (empty: nothing, or nothing was sent)
};

// Asks `q`. Nothing goes out when "Abbruch" ended the wait for the answers still owed.
Answer askStation(const Question& q);

}  // namespace velkor
