/*
 * Chooses on each call between an exchange's own link settings and the program's in state(), by
 * comparing the pump depth now with the depth noted at construction.
 */
#include "station/LinkSettings.h"

#include "platform/pump.h"
#include "state/MainState.h"

namespace velkor {

namespace {
OwnLinkSettings* g_own = nullptr;
}

LinkSettings programLinkSettings() {
  const auto& s = state();
  return {s.comType, s.comV36, s.comPort, s.comBaudrate, s.comIP};
}

// A wait of the exchange dispatches events one pump level deeper than the exchange's own code.
LinkSettings* OwnLinkSettings::inForce() {
  // Made at depth 1, they hold there, while a handler dispatched at depth 2 gets nullptr; outer
  // objects are not tried.
  return g_own && pump::depth() == g_own->depth_ ? &g_own->own_ : nullptr;
}

LinkSettings linkSettings() {
  if (const LinkSettings* own = OwnLinkSettings::inForce()) return *own;
  return programLinkSettings();
}

int16_t linkType() {
  if (const LinkSettings* own = OwnLinkSettings::inForce()) return own->comType;
  return state().comType;
}

void setLinkType(int16_t type) {
  if (LinkSettings* own = OwnLinkSettings::inForce())
    own->comType = type;
  else
    state().comType = type;
}

OwnLinkSettings::OwnLinkSettings(LinkSettings own) : own_(std::move(own)), depth_(pump::depth()), outer_(g_own) {
  g_own = this;
}

// Nested objects must end in reverse order of creation, or g_own would point at one already gone.
OwnLinkSettings::~OwnLinkSettings() { g_own = outer_; }

}  // namespace velkor
