# Installs the build into a scratch prefix and uses it as an application
# would: builds the examples with find_package(zizire) and pkg-config, runs
# them against the simulated printer, compiles the C example by hand with
# pkg-config's flags, imports the Python module from the prefix, and starts
# the tool.
#
#   cmake -DBUILD_DIR=... -DSOURCE_DIR=... -DWORK_DIR=... -DGENERATOR=...
#         -DC_COMPILER=... -DCXX_COMPILER=... -DLIBDIR=lib -DDOCDIR=share/doc/zizire
#         -DVERSION=... [-DNM=nm]
#         [-DPYTHON=python3] [-DCONFIG=...] -P check_install.cmake
foreach(var BUILD_DIR SOURCE_DIR WORK_DIR GENERATOR C_COMPILER CXX_COMPILER LIBDIR DOCDIR VERSION)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "${var} is not set")
  endif()
endforeach()

include(${CMAKE_CURRENT_LIST_DIR}/../cmake/run_in_work_dir.cmake)

function(expect_output needle what)
  string(FIND "${run_output}" "${needle}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${what}: no \"${needle}\" in:\n${run_output}")
  endif()
endfunction()

set(prefix ${WORK_DIR}/prefix)
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})

set(config_args)
if(CONFIG)
  set(config_args --config ${CONFIG})
endif()
run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix} ${config_args})

foreach(file include/zizire.h include/zizire_c.h ${LIBDIR}/libzizire.so.1 ${LIBDIR}/liblxfilo.so
             ${LIBDIR}/cmake/zizire/zizireConfig.cmake ${LIBDIR}/cmake/zizire/zizireConfigVersion.cmake
             ${LIBDIR}/pkgconfig/zizire.pc lib/udev/rules.d/60-zizire.rules
             lib/python3/dist-packages/zizire/__init__.py lib/python3/dist-packages/zizire/_location.py
             ${DOCDIR}/copyright)
  if(NOT EXISTS ${prefix}/${file})
    message(FATAL_ERROR "the installed tree lacks ${file}")
  endif()
endforeach()

# Every function that zizire_c.h declares is in the library's dynamic
# symbol table.
if(NM)
  file(READ ${prefix}/include/zizire_c.h header)
  string(REGEX MATCHALL "ZIZIRE_C_API[^;]*[ *](zizire_[a-z0-9_]+)\\(" declarations "${header}")
  run(${NM} -D --defined-only ${prefix}/${LIBDIR}/libzizire.so.1)
  set(count 0)
  foreach(declaration ${declarations})
    string(REGEX REPLACE ".*[ *](zizire_[a-z0-9_]+)\\($" "\\1" function "${declaration}")
    math(EXPR count "${count} + 1")
    if(NOT run_output MATCHES " T ${function}\n")
      message(FATAL_ERROR "libzizire does not export ${function}")
    endif()
  endforeach()
  if(count LESS 40)
    message(FATAL_ERROR "found only ${count} declarations in zizire_c.h")
  endif()
endif()

# The examples, as an application's build would make them.
run(${CMAKE_COMMAND} -S ${SOURCE_DIR}/examples -B ${WORK_DIR}/examples -G ${GENERATOR}
  -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_C_COMPILER=${C_COMPILER} -DCMAKE_CXX_COMPILER=${CXX_COMPILER}
  -DCMAKE_BUILD_TYPE=Release)
run(${CMAKE_COMMAND} --build ${WORK_DIR}/examples)
run(${WORK_DIR}/examples/read_tags "sim:tags=2,out=none")
expect_output("2 tag(s)" "read_tags")
run(${WORK_DIR}/examples/print_label "sim:out=${WORK_DIR}/labels")
expect_output("printed one label" "print_label")
if(NOT EXISTS ${WORK_DIR}/labels/manifest.json)
  message(FATAL_ERROR "print_label left no label in ${WORK_DIR}/labels")
endif()

# pkg-config by hand.
run(${CMAKE_COMMAND} -E env PKG_CONFIG_PATH=${prefix}/${LIBDIR}/pkgconfig pkg-config --cflags --libs zizire)
string(STRIP "${run_output}" flags)
separate_arguments(flags UNIX_COMMAND "${flags}")
run(${C_COMPILER} -std=c11 -Wall -Wextra -Werror ${SOURCE_DIR}/examples/read_tags.c ${flags}
  -o ${WORK_DIR}/read_tags_by_hand)
run(${CMAKE_COMMAND} -E env LD_LIBRARY_PATH=${prefix}/${LIBDIR} ${WORK_DIR}/read_tags_by_hand "sim:tags=1,out=none")
expect_output("1 tag(s)" "read_tags built by hand")

# The Python module finds the library it was installed with.
if(PYTHON)
  file(WRITE ${WORK_DIR}/use_module.py [[
import zizire
with zizire.Device("sim:tags=3,out=none", zizire.Mode.READER) as reader:
    print(len(reader.read_uid_list()), "tags, version", zizire.__version__)
]])
  run(${CMAKE_COMMAND} -E env --unset=ZIZIRE_LIBRARY PYTHONPATH=${prefix}/lib/python3/dist-packages
    PYTHONDONTWRITEBYTECODE=1 ${PYTHON} ${WORK_DIR}/use_module.py)
  expect_output("3 tags, version ${VERSION}" "the installed Python module")
  # The composition engine, where the build has it, loads from the prefix too.
  if(EXISTS ${prefix}/${LIBDIR}/libzizire_compose.so.1)
    file(WRITE ${WORK_DIR}/use_compose.py [[
import zizire
label = zizire.compose({"zizire_template": 1, "tape": 24, "length": 20,
                        "elements": [{"type": "box", "x": 1, "y": 1, "width": 10, "height": 10}]})
print(label.width, "x", label.height, "label")
]])
    run(${CMAKE_COMMAND} -E env --unset=ZIZIRE_LIBRARY --unset=ZIZIRE_COMPOSE_LIBRARY
      PYTHONPATH=${prefix}/lib/python3/dist-packages PYTHONDONTWRITEBYTECODE=1 ${PYTHON} ${WORK_DIR}/use_compose.py)
    expect_output(" label" "the installed composition engine")
  endif()
  # print_batch takes the tool of the prefix, with no ZIZIRE_TOOL and no PATH
  # that leads to it.
  if(EXISTS ${prefix}/bin/zizire)
    file(WRITE ${WORK_DIR}/use_tool.py [[
import os
import zizire.batch
print("tool at", os.path.realpath(zizire.batch._tool()))
]])
    run(${CMAKE_COMMAND} -E env --unset=ZIZIRE_LIBRARY --unset=ZIZIRE_TOOL PATH=/usr/bin:/bin
      PYTHONPATH=${prefix}/lib/python3/dist-packages PYTHONDONTWRITEBYTECODE=1 ${PYTHON} ${WORK_DIR}/use_tool.py)
    file(REAL_PATH ${prefix}/bin/zizire tool)
    expect_output("tool at ${tool}\n" "the installed module's tool")
  endif()
endif()

# The tool starts (its library is found from the prefix).
if(EXISTS ${prefix}/bin/zizire)
  execute_process(COMMAND ${prefix}/bin/zizire --help RESULT_VARIABLE result
    OUTPUT_VARIABLE run_output ERROR_VARIABLE run_output)
  string(FIND "${run_output}" "error while loading shared libraries" at)
  if(NOT at EQUAL -1)
    message(FATAL_ERROR "the installed tool does not start:\n${run_output}")
  endif()
endif()
message(STATUS "installed tree in ${prefix} works")
