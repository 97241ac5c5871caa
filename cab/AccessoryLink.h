#pragma once
// The switch panel's exchanges with the station on top of the families' station/*_proto: the state query
// when a panel opens and the switch command of one output, through the station link's senders and
// waits (no widgets). Callers run them inside an exchange of the station link's guard, so they
// never cut into another window's exchange.
#include <QByteArray>
#include <cstdint>

namespace velkor::cab {

struct PanelState {
  enum Kind {
    Known,   // the station reported the outputs: `word`
    NoData,  // the station gave no usable answer
    Unknown  // the family has no query (MX10): nothing was asked, nothing is known
  } kind = NoData;
  uint16_t word = 0;
};

// Asks the station of type `comType` for the outputs of `address` and writes the panel's command
// prefix into cmdBuf (also when no data came).
PanelState panelQuery(int comType, int address, QByteArray& cmdBuf);

// Sends the command that switches output i (0..3) of `address` on or off and leaves it in cmdBuf
// (MX1 text, P50X, XpressNet). Reads no answer, except the P50X family's, which beeps unless the
// station took the command. The MX10 types send nothing. True when every byte of it left the
// computer (also when the port went away while its answer was awaited) or there was nothing to
// send; false when the port was closed or closed under it before it left, or the panel's opening
// never gave it a command.
bool panelSwitch(int comType, int address, QByteArray& cmdBuf, int i, bool on);

}  // namespace velkor::cab
