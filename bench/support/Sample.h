#pragma once

#include <string>
#include <vector>

namespace bench {

// What one run of a benchmark case measured: its figures in the order they print, and a remark
// printed after them (an outcome such as "round trip identical").
struct Sample {
    struct Figure {
        std::string name;
        double value = 0;
        // Digits after the point, and the unit printed after the value ("s", "MB"; empty for none).
        int decimals = 0;
        std::string unit;
    };

    std::vector<Figure> figures;
    std::string remark;

    Sample& Add(std::string name, double value, int decimals, std::string unit = "") {
        figures.push_back({std::move(name), value, decimals, std::move(unit)});
        return *this;
    }
};

} // namespace bench
