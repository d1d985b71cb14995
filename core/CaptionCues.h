#pragma once

#include "Caption.h"

#include <QString>

// The readers of the caption formats before the tidy-up: every cue in file order with its
// times as written (overlapping, out of order or without duration), blank ones included.
// CaptionMath's parse functions are these followed by `normalized`. Pure; any thread.
namespace CaptionMath {

Captions subtitleCues(const QString& text);
Captions assCues(const QString& text);
Captions ttmlCues(const QString& text);
Captions sbvCues(const QString& text);

} // namespace CaptionMath
