// orvane_quorin_tables: writes the Quorin family's lookup tables and wave bank
// as the C++ sources the engine compiles.
//
//   orvane_quorin_tables engine/oscillators/quorin/data
//
// writes quorin_tables.cpp, quorin_wave_bank.cpp and quorin_kind_tables.cpp into the folder given.
// The computation is in quorin_tables_gen.h and quorin_kind_tables_gen.h.
#include "quorin_kind_tables_gen.h"

#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>

namespace
{

bool write(const std::string& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary);
    out << text;
    out.close();
    if (!out)
    {
        std::cerr << "cannot write " << path << "\n";
        return false;
    }
    std::cout << "wrote " << path << "\n";
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::cerr << "usage: orvane_quorin_tables <folder of quorin_tables.cpp and quorin_wave_bank.cpp>\n";
        return 2;
    }
    const std::string folder = argv[1];
    const bool ok = write(folder + "/quorin_tables.cpp", quorin_gen::tables_source()) &&
                    write(folder + "/quorin_wave_bank.cpp", quorin_gen::wave_bank_source()) &&
                    write(folder + "/quorin_kind_tables.cpp", quorin_gen::kind_tables_source());
    return ok ? 0 : 1;
}
