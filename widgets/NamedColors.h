#pragma once

#include <QColor>

// The named colours the windows use (red, green, blue).
namespace NamedColors {
inline const QColor black{0, 0, 0};
inline const QColor white{255, 255, 255};
inline const QColor lime{0, 255, 0};
inline const QColor green{0, 128, 0};
inline const QColor silver{192, 192, 192};
inline const QColor aqua{0, 255, 255};
inline const QColor red{255, 0, 0};
inline const QColor navy{0, 0, 128};
inline const QColor blue{0, 0, 255};
} // namespace NamedColors
