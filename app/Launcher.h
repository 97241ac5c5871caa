#pragma once
// The windows the record form launches into the slot tables of state/MainState.h (cab windows,
// switch panels), one factory per kind. A kind without a factory is not offered: its button stays
// disabled. The program registers the factories before the main window is made.
//
// What the launcher relies on of a window it makes:
// - `create` makes the top-level window without loading it; the launcher stores it in its slot,
//   sets its "Tag" property to the slot number as text and then calls `load`, while curCab
//   (curPanel) names the slot and cabReady (panelReady) of the slot is 0. The window's load sets
//   the ready flag and may wait for the station; it may even be closed during that wait.
// - The window has a child named "dc_adr" (a QLineEdit or QLabel) whose text is its address.
// - When it closes, the window empties its slot (found from its "Tag") and releases its link.
#include <QPoint>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <functional>

namespace velkor {

enum class WindowKind { Cab, Panel };

struct WindowFactory {
  std::function<QWidget*()> create;
  std::function<void(QWidget*)> load;
  QPoint designTwips;  // design position (left, top) in twips: origin of the cascade
};

void setWindowFactory(WindowKind kind, WindowFactory factory);
// nullptr when the kind has no factory.
const WindowFactory* windowFactory(WindowKind kind);

// The numeric value of a window's "dc_adr" text (0 when it has none).
int32_t windowAddress(const QObject* window);
// The slot in a window's "Tag" (0 for an empty or missing Tag).
int16_t windowSlot(const QObject* window);

// Cascade position of slot n in twips: design position + (n - 1) * 300 in both directions.
QPoint cascadeTwips(QPoint designTwips, int slot);
// In pixels, scaled by the layout factors unless both are exactly 1.0.
QPoint cascadePixels(QPoint designTwips, int slot, double factorX, double factorY);

// Texts of the launcher.
inline const QString kTextNoCabForStation = QStringLiteral("Fahrregler für diese Digitalzentrale nicht verfügbar!");
inline const QString kTextNoMoreCabs = QStringLiteral("Keine weiteren Fahrfenster möglich!");
inline const QString kTextNoMorePanels = QStringLiteral("Keine weiteren Schaltfenster möglich!");
inline const QString kTextAddressUnreachable = QStringLiteral("Adresse mit dieser Digitalzentrale nicht erreichbar!");
inline const QString kTextAddressRange = QStringLiteral("Erlaubte Werte liegen zwischen 1 und 10239!");

// Message number of the sibling program's request for a cab.
constexpr uint32_t WM_OPENCAB = 0x432;

}  // namespace velkor
