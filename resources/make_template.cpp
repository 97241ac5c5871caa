// Writes the empty vehicle database template (EMPTY.MDB) from the schema: the eight tables and
// the decoder manufacturers that come with the program, and a starter set of the lookup lists.
#include <QCoreApplication>
#include <cstdio>

#include "records/VehicleDb.h"

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_template <EMPTY.MDB>\n");
    return 2;
  }
  try {
    velkor::writeTemplate(QString::fromLocal8Bit(argv[1]), /*withStarterLookups=*/true);
  } catch (const dao::Error& e) {
    std::fprintf(stderr, "make_template: %s\n", e.what());
    return 1;
  }
  return 0;
}
