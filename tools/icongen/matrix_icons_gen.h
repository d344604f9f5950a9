// The four 18 x 18 row icons of the simple view, drawn here as SVG: black
// strokes only (the view recolours them by replacing opaque black), on a
// transparent ground. A spark for "EXCITE", a sine for "VIBRATE", three arcs
// for "DIFFUSE" and a globe (a circle with a meridian and an equator) for
// "GLOBAL". Everything is computed, so the output is the same on every run.
#pragma once

#include <array>
#include <cmath>
#include <cstdio>
#include <string>

namespace icongen
{
struct Icon
{
    const char* name; // file name without ".svg"
    std::string svg;
};

namespace detail
{
constexpr double pi = 3.14159265358979323846;

inline std::string num(double v)
{
    char text[32];
    std::snprintf(text, sizeof(text), "%.2f", std::fabs(v) < 0.005 ? 0.0 : v);
    return text;
}

inline std::string point(double x, double y)
{
    return num(x) + " " + num(y);
}

inline std::string document(const std::string& paths)
{
    return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"18\" height=\"18\" viewBox=\"0 0 18 18\">\n"
           "<g fill=\"none\" stroke=\"#000000\" stroke-width=\"1.5\" stroke-linecap=\"round\" "
           "stroke-linejoin=\"round\">\n" +
           paths + "</g>\n</svg>\n";
}

inline std::string path(const std::string& d)
{
    return "<path d=\"" + d + "\"/>\n";
}

// A four-pointed spark: long points up, down, left and right, pinched waist.
inline std::string spark()
{
    std::string d;
    const double cx = 9.0, cy = 9.0, outer = 7.5, inner = 2.0;
    for (int i = 0; i < 8; ++i)
    {
        const double angle = i * pi / 4.0 - pi / 2.0;
        const double r = i % 2 == 0 ? outer : inner;
        d += i == 0 ? "M" : "L";
        d += point(cx + r * std::cos(angle), cy + r * std::sin(angle));
        d += " ";
    }
    return path(d + "Z");
}

// One and a half periods of a sine across the square, sampled every half pixel.
inline std::string sine()
{
    std::string d;
    const double left = 1.5, right = 16.5, amplitude = 5.0;
    const int steps = 30;
    for (int i = 0; i <= steps; ++i)
    {
        const double x = left + (right - left) * i / steps;
        const double y = 9.0 - amplitude * std::sin(3.0 * pi * i / steps);
        d += i == 0 ? "M" : "L";
        d += point(x, y);
        d += " ";
    }
    d.pop_back();
    return path(d);
}

// An arc of a circle as one SVG elliptical-arc command.
inline std::string arc(double cx, double cy, double r, double from, double to)
{
    std::string d = "M";
    d += point(cx + r * std::cos(from), cy + r * std::sin(from));
    d += " A" + num(r) + " " + num(r) + " 0 0 1 ";
    d += point(cx + r * std::cos(to), cy + r * std::sin(to));
    return d;
}

// Three arcs spreading to the right from a point on the left edge.
inline std::string arcs()
{
    std::string paths;
    const double cx = 2.0, cy = 9.0, half = 0.55; // radians: the outer arc stays inside
    for (double r : {4.5, 9.0, 13.5})
        paths += path(arc(cx, cy, r, -half, half));
    return paths;
}

// A circle with a meridian (an upright ellipse) and an equator.
inline std::string globe()
{
    return "<circle cx=\"9\" cy=\"9\" r=\"7.25\"/>\n<ellipse cx=\"9\" cy=\"9\" rx=\"3.25\" ry=\"7.25\"/>\n" +
           path("M1.75 9 L16.25 9");
}
} // namespace detail

inline std::array<Icon, 4> matrixIcons()
{
    return {{{"matrix-excite", detail::document(detail::spark())},
             {"matrix-vibrate", detail::document(detail::sine())},
             {"matrix-diffuse", detail::document(detail::arcs())},
             {"matrix-global", detail::document(detail::globe())}}};
}
} // namespace icongen
