#!/usr/bin/env python3
"""The layer check on the small tree beside this file, configured and built for real: the tree as
it is passes, and each way of reaching a folder above or beside, or Qt's windows from station/,
is refused and named, one case at a time.

Usage: test_check_layers.py CHECK [CASE-NAME ...]
"""
import os
import shutil
import subprocess
import sys
import tempfile
from concurrent.futures import ThreadPoolExecutor

HERE = os.path.dirname(os.path.abspath(__file__))
STATION_CPP = "station/station.cpp"
STATION_CM = "station/CMakeLists.txt"

# name, what the refusal says, edits: (file, text) appended, ("<" + file, text) put in front.
# {tree} stands for the tree's absolute path.
CASES = [
    # includes, however spelled
    ("quoted include", "station/ includes comm/comm.h", [(STATION_CPP, '#include "comm/comm.h"')]),
    ("angle include", "station/ includes comm/comm.h", [(STATION_CPP, "#include <comm/comm.h>")]),
    ("relative include", "station/ includes comm/comm.h", [(STATION_CPP, '#include "../comm/comm.h"')]),
    ("spaced include", "station/ includes comm/comm.h", [(STATION_CPP, '  #  include   "comm/comm.h"')]),
    ("through the folder itself", "station/ includes comm/comm.h",
     [(STATION_CPP, '#include "station/../comm/comm.h"')]),
    ("through a double slash", "station/ includes comm/comm.h",
     [(STATION_CPP, '#include "station//../comm/comm.h"')]),
    ("absolute include", "station/ includes comm/comm.h", [(STATION_CPP, '#include "{tree}/comm/comm.h"')]),
    ("include through a macro", "station/ includes comm/comm.h",
     [(STATION_CPP, '#define COMM_HEADER "comm/comm.h"\n#include COMM_HEADER')]),
    ("comment inside the directive", "station/ includes comm/comm.h",
     [(STATION_CPP, '#/**/include "comm/comm.h"')]),
    ("include over a line break", "station/ includes comm/comm.h",
     [(STATION_CPP, '#include \\\n"comm/comm.h"')]),
    ("include that does not compile there", "station/ includes comm/window.h",
     [("comm/window.h", "#pragma once\n#include <QWidget>"), (STATION_CPP, '#include "comm/window.h"')]),
    ("include beside", "records/ includes widgets/widgets.h",
     [("records/records.cpp", '#include "widgets/widgets.h"')]),
    ("include path of a folder above", "station/ includes comm/comm.h",
     [(STATION_CM, "target_include_directories(velkor_station PRIVATE ${PROJECT_SOURCE_DIR}/comm)"),
      (STATION_CPP, '#include "comm.h"')]),
    ("include_directories of a folder above", "station/ includes comm/comm.h",
     [("<" + STATION_CM, "include_directories(${PROJECT_SOURCE_DIR}/comm)"), (STATION_CPP, '#include "comm.h"')]),
    (".cc source", "station/ includes comm/comm.h",
     [("station/more.cc", '#include "comm/comm.h"'), (STATION_CM, "target_sources(velkor_station PRIVATE more.cc)")]),
    (".cxx source", "station/ includes comm/comm.h",
     [("station/more.cxx", '#include "comm/comm.h"'), (STATION_CM, "target_sources(velkor_station PRIVATE more.cxx)")]),
    (".hh header", "station/ includes comm/comm.h",
     [("station/more.hh", '#include "comm/comm.h"'), (STATION_CPP, '#include "station/more.hh"')]),
    (".inl file", "station/ includes comm/comm.h",
     [("station/more.inl", '#include "comm/comm.h"'), (STATION_CPP, '#include "more.inl"')]),
    ("form's custom widget header", "widgets/ includes app/app.h",
     [("widgets/form.ui", (
         '<ui version="4.0"><class>Form</class><widget class="QWidget" name="Form">'
         '<widget class="AppWidget" name="w"/></widget>'
         '<customwidgets><customwidget><class>AppWidget</class><extends>QWidget</extends>'
         '<header>app/app.h</header></customwidget></customwidgets></ui>')),
      ("widgets/CMakeLists.txt", "set_target_properties(velkor_widgets PROPERTIES AUTOUIC ON)\n"
                                 "target_sources(velkor_widgets PRIVATE form.ui)\n"
                                 "target_link_libraries(velkor_widgets PRIVATE Qt6::Widgets)"),
      ("widgets/widgets.cpp", '#include "ui_form.h"')]),
    # links and dependencies
    ("link above", "station/ links velkor_comm of comm/",
     [(STATION_CM, "target_link_libraries(velkor_station PUBLIC velkor_comm)")]),
    ("link through a variable", "station/ links velkor_comm of comm/",
     [(STATION_CM, "set(upper velkor_comm)\ntarget_link_libraries(velkor_station PRIVATE ${upper})")]),
    ("link by generator expression", "station/ links velkor_comm of comm/",
     [(STATION_CM, "target_link_libraries(velkor_station PRIVATE $<TARGET_NAME:velkor_comm>)")]),
    ("link_libraries", "station/ links velkor_comm of comm/", [("<" + STATION_CM, "link_libraries(velkor_comm)")]),
    ("add_dependencies", "station/ links velkor_comm of comm/",
     [(STATION_CM, "add_dependencies(velkor_station velkor_comm)")]),
    ("link written in another folder", "station/ links velkor_comm of comm/",
     [("comm/CMakeLists.txt", "target_link_libraries(velkor_station PRIVATE velkor_comm)")]),
    ("link in an included file", "station/ links velkor_comm of comm/",
     [("cmake/links.cmake", "target_link_libraries(velkor_station INTERFACE velkor_comm)"),
      ("CMakeLists.txt", "include(cmake/links.cmake)")]),
    ("link beside", "widgets/ links velkor_records of records/",
     [("widgets/CMakeLists.txt", "target_link_libraries(velkor_widgets PRIVATE velkor_records)")]),
    ("link through a target of no layer", "station/ links velkor_comm of comm/",
     [("CMakeLists.txt", "add_library(glue INTERFACE)\ntarget_link_libraries(glue INTERFACE velkor_comm)\n"
                         "target_link_libraries(velkor_station PRIVATE glue)")]),
    ("link through an imported target", "station/ links velkor_comm of comm/",
     [("CMakeLists.txt", "add_library(imported_glue INTERFACE IMPORTED)\n"
                         "target_link_libraries(imported_glue INTERFACE velkor_comm)\n"
                         "target_link_libraries(velkor_station PRIVATE imported_glue)")]),
    # Qt's windows under station/
    ("Qt Widgets linked by station/", "station/ links Qt6::Widgets",
     [(STATION_CM, "target_link_libraries(velkor_station PRIVATE Qt6::Widgets)")]),
    ("Qt Widgets by its library file", "libQt6Widgets",
     [(STATION_CM, "target_link_libraries(velkor_station PRIVATE $<TARGET_FILE:Qt6::Widgets>)")]),
    ("Qt Gui linked below station/", "station/ links Qt6::Gui",
     [("state/CMakeLists.txt", "target_link_libraries(velkor_state INTERFACE Qt6::Gui)")]),
    ("Qt Widgets header without the link", "station/ includes",
     [(STATION_CM, "target_include_directories(velkor_station PRIVATE ${Qt6Widgets_INCLUDE_DIRS})"),
      (STATION_CPP, "#include <QWidget>")]),
    # sources
    ("source of another folder", "station/ builds comm/comm.cpp",
     [(STATION_CM, "target_sources(velkor_station PRIVATE ${PROJECT_SOURCE_DIR}/comm/comm.cpp)")]),
    ("relative source", "station/ builds platform/boxes.cpp",
     [(STATION_CM, "target_sources(velkor_station PRIVATE ../platform/boxes.cpp)")]),
    ("source in a library list", "comm/ builds station/station.cpp",
     [("comm/CMakeLists.txt", "add_library(velkor_more STATIC ${CMAKE_CURRENT_LIST_DIR}/../station/station.cpp)\n"
                              "target_link_libraries(velkor_more PRIVATE velkor_station)")]),
    ("sources through a variable", "station/ builds comm/comm.cpp",
     [(STATION_CM, "set(more ../comm/comm.cpp)\ntarget_sources(velkor_station PRIVATE ${more})")]),
    ("sources by file(GLOB)", "station/ builds comm/comm.cpp",
     [(STATION_CM, "file(GLOB more ${PROJECT_SOURCE_DIR}/comm/*.cpp)\ntarget_sources(velkor_station PRIVATE ${more})")]),
]


def edit(tree, edits):
    for file, text in edits:
        front = file.startswith("<")
        path = os.path.join(tree, file.lstrip("<"))
        os.makedirs(os.path.dirname(path), exist_ok=True)
        old = open(path).read() if os.path.exists(path) else ""
        text = text.replace("{tree}", tree) + "\n"
        with open(path, "w") as f:
            f.write(text + old if front else old + text)


def check(check_script, work):
    done = subprocess.run(["bash", check_script, os.path.join(work, "build")],
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    return done.returncode, done.stdout.strip()


class Slot:
    """A configured and built copy of the tree at a path of its own; each case starts from it."""

    def __init__(self, root, n):
        self.work = os.path.join(root, f"slot{n}")
        self.clean = os.path.join(root, f"clean{n}")

    def prepare(self, check_script):
        shutil.copytree(os.path.join(HERE, "tree"), os.path.join(self.work, "tree"))
        subprocess.run(["cmake", "-S", os.path.join(self.work, "tree"), "-B", os.path.join(self.work, "build"),
                        "-G", "Ninja"], check=True, stdout=subprocess.DEVNULL)
        status, out = check(check_script, self.work)
        shutil.copytree(self.work, self.clean, symlinks=True)  # times kept: ninja sees only the edits
        return status, out

    def run(self, check_script, edits):
        shutil.rmtree(self.work)
        shutil.copytree(self.clean, self.work, symlinks=True)
        edit(os.path.join(self.work, "tree"), edits)
        return check(check_script, self.work)


def main():
    check_script = os.path.abspath(sys.argv[1])
    chosen = [c for c in CASES if len(sys.argv) < 3 or c[0] in sys.argv[2:]]
    jobs = min(4, os.cpu_count() or 1)
    failures = 0
    with tempfile.TemporaryDirectory() as root, ThreadPoolExecutor(jobs) as pool:
        slots = [Slot(root, n) for n in range(jobs)]
        for status, out in pool.map(lambda s: s.prepare(check_script), slots):
            if status != 0:
                print(f"FAIL the tree as it is: refused ({out})")
                return 1
        print(f"ok   the tree as it is: {out}")
        free = list(slots)

        def one(case):
            slot = free.pop()
            try:
                return case, slot.run(check_script, case[2])
            finally:
                free.append(slot)

        for (name, expected, _), (status, out) in pool.map(one, chosen):
            if status == 0:
                print(f"FAIL {name}: passed ({out})")
            elif status != 1 or expected not in out:
                print(f"FAIL {name}: refused without naming '{expected}' (status {status}):\n{out}")
            else:
                print(f"ok   {name}: {next(line for line in out.splitlines() if expected in line)}")
                continue
            failures += 1
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
