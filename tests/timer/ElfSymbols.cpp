/*
 * Loads a whole ELF file into memory and walks its section headers to collect exported names and
 * needed libraries. Structures and strings are fetched through helpers that check the starting
 * offset against the file size, and a failed check throws.
 */
#include "tests/timer/ElfSymbols.h"

#include <elf.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace {

// Copies the bytes out instead of casting the pointer, since a file offset need not be aligned for
// T. A 10-byte file fails here on its 64-byte header.
template <typename T> T At(const std::vector<char>& image, std::size_t offset) {
    if (offset + sizeof(T) > image.size()) {
        throw std::runtime_error("truncated ELF file");
    }
    T value;
    std::memcpy(&value, image.data() + offset, sizeof(T));
    return value;
}

std::string StringAt(const std::vector<char>& image, std::size_t table, std::size_t offset) {
    if (table + offset >= image.size()) {
        throw std::runtime_error("string outside the ELF file");
    }
    return std::string(image.data() + table + offset);
}

} // namespace

ElfSymbols ElfSymbols::Read(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        throw std::runtime_error("cannot open " + path);
    }
    const std::vector<char> image{std::istreambuf_iterator<char>(file), {}};
    const auto header = At<Elf64_Ehdr>(image, 0);
    if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 ||
        header.e_ident[EI_CLASS] != ELFCLASS64) {
        throw std::runtime_error(path + " is not a 64-bit ELF file");
    }
    std::vector<Elf64_Shdr> sections;
    for (int i = 0; i < header.e_shnum; ++i) {
        // Steps by the entry size the file states, not by the size of the struct.
        sections.push_back(At<Elf64_Shdr>(image, header.e_shoff + i * header.e_shentsize));
    }
    ElfSymbols result;
    for (const Elf64_Shdr& section : sections) {
        // For the two section types used below, sh_link is the index of the string table that
        // their name offsets refer to.
        const std::size_t strings = sections.at(section.sh_link).sh_offset;
        if (section.sh_type == SHT_DYNSYM) {
            for (std::size_t off = 0; off + sizeof(Elf64_Sym) <= section.sh_size;
                 off += sizeof(Elf64_Sym)) {
                const auto symbol = At<Elf64_Sym>(image, section.sh_offset + off);
                const int binding = ELF64_ST_BIND(symbol.st_info);
                // An undefined section index marks a symbol imported from elsewhere, and name
                // offset 0 means no name. Local symbols fail the binding test, so what remains is
                // what other objects can bind to.
                if (symbol.st_shndx != SHN_UNDEF && symbol.st_name != 0 &&
                    (binding == STB_GLOBAL || binding == STB_WEAK || binding == STB_GNU_UNIQUE)) {
                    result.definedGlobals.insert(StringAt(image, strings, symbol.st_name));
                }
            }
        } else if (section.sh_type == SHT_DYNAMIC) {
            for (std::size_t off = 0; off + sizeof(Elf64_Dyn) <= section.sh_size;
                 off += sizeof(Elf64_Dyn)) {
                const auto entry = At<Elf64_Dyn>(image, section.sh_offset + off);
                if (entry.d_tag == DT_NEEDED) {
                    // d_val is an offset into the string table, not a pointer. File order is kept,
                    // and duplicates would be too.
                    result.needed.push_back(StringAt(image, strings, entry.d_un.d_val));
                }
            }
        }
    }
    return result;
}
