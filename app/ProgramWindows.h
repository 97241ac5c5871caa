#pragma once
// The window kinds the record form launches (app/Launcher.h), registered by the program before
// the main window is made; a kind left out keeps its button disabled.
namespace velkor {
void registerWindowKinds();
}  // namespace velkor
