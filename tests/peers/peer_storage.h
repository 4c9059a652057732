// Helpers for the storage checks against outside programs: finding a program or Perl module,
// running a command line built from our own fixed text and temporary paths, and listing a
// database's entries in one text form that both sides print.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "byte_order.h"
#include "kz_database.h"

namespace peer_storage {

inline bool haveProgram(const std::string& name) {
  return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0;
}

inline bool havePerlModule(const std::string& module) {
  return std::system(("perl -M" + module + " -e 1 >/dev/null 2>&1").c_str()) == 0;
}

// Runs a command; its standard output, or nothing when it failed.
inline bool capture(const std::string& command, std::string& out) {
  out.clear();
  FILE* p = popen(command.c_str(), "r");
  if (p == nullptr) return false;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof(buffer), p)) > 0) out.append(buffer, n);
  return pclose(p) == 0;
}

inline std::string hex(const uint8_t* data, size_t size) {
  static const char digits[] = "0123456789abcdef";
  std::string s;
  for (size_t i = 0; i < size; ++i) {
    s.push_back(digits[data[i] >> 4]);
    s.push_back(digits[data[i] & 15]);
  }
  return s;
}

inline std::string typeText(KZTypeCode t) {
  std::string s(4, ' ');
  wce::putBE32(reinterpret_cast<uint8_t*>(s.data()), t);
  return s;
}

// The listing that the Perl script below prints for a database file.
inline std::string listing(const KZDatabaseHeader& h, bool resource, const std::vector<KZDatabaseImageEntry>& entries) {
  std::string name;
  for (size_t i = 0; h.name[i]; ++i) name.push_back(char(h.name[i]));
  std::string s = "name=" + name + " type=" + typeText(h.type) + " creator=" + typeText(h.creator) +
                  " resource=" + (resource ? "1" : "0") + "\n";
  for (const KZDatabaseImageEntry& e : entries) {
    if (resource)
      s += typeText(e.type) + " " + std::to_string(e.id) + " " + hex(e.data, e.size) + "\n";
    else
      s += "record " + std::to_string(e.attributes & 0x0F) + " " + hex(e.data, e.size) + "\n";
  }
  return s;
}

// Prints a database file through Palm::PDB in the form of listing().
inline const char* kPerlLister = R"PERL(
use strict;
use Palm::PDB;
use Palm::Raw;
&Palm::PDB::RegisterPRCHandlers("Palm::Raw", "");
my $pdb = Palm::PDB->new;
$pdb->Load($ARGV[0]) or die "cannot load";
my $resource = $pdb->{attributes}{resource} ? 1 : 0;
printf "name=%s type=%s creator=%s resource=%d\n", $pdb->{name}, $pdb->{type}, $pdb->{creator}, $resource;
if ($resource) {
  for my $r (@{$pdb->{resources}}) { printf "%s %d %s\n", $r->{type}, $r->{id}, unpack("H*", $r->{data}); }
} else {
  for my $r (@{$pdb->{records}}) { printf "record %d %s\n", $r->{category}, unpack("H*", $r->{data}); }
}
)PERL";

}  // namespace peer_storage
