// Readable rectangles and points in test failures.
#pragma once

#include <QPoint>
#include <QRect>

#include <ostream>

// Both overloads sit in the global namespace beside QRect and QPoint, where GoogleTest's
// argument-dependent lookup for PrintTo finds them.
inline void PrintTo(const QRect& rect, std::ostream* os) {
    *os << "QRect(" << rect.x() << ", " << rect.y() << " " << rect.width() << "x" << rect.height()
        << ")";
}
inline void PrintTo(const QPoint& point, std::ostream* os) {
    *os << "QPoint(" << point.x() << ", " << point.y() << ")";
}
