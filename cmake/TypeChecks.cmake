# The type stubs checked against the built modules (mypy's stubtest), and the examples and
# the tracker's Python package type-checked against the stubs (mypy, settings in mypy.ini).
# Label "python"; the mypy cache stays in the build tree.
if(NOT BUILD_PYTHON_MODULES)
  return()
endif()

set(TYPE_CHECK_CACHE ${CMAKE_BINARY_DIR}/mypy-cache)

# add_stub_test(MODULE name STUB_DIR dir MODULE_DIR dir): stubtest of one extension module,
# with the allowlist stubtest-allowlist.txt beside its stub; and the check that the module's
# help() shows the stub's docstrings for every public class, method and function.
function(add_stub_test)
  cmake_parse_arguments(T "" "MODULE;STUB_DIR;MODULE_DIR" "" ${ARGN})
  add_test(NAME ${T_MODULE}_stubs
    COMMAND ${Python_EXECUTABLE} -m mypy.stubtest ${T_MODULE}
      --allowlist ${T_STUB_DIR}/stubtest-allowlist.txt
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  set_tests_properties(${T_MODULE}_stubs PROPERTIES LABELS python
    ENVIRONMENT "PYTHONPATH=${T_MODULE_DIR};MYPYPATH=${T_STUB_DIR};MYPY_CACHE_DIR=${TYPE_CHECK_CACHE}/${T_MODULE}")
  add_test(NAME ${T_MODULE}_docstrings
    COMMAND ${Python_EXECUTABLE} ${PROJECT_SOURCE_DIR}/cmake/check_docstrings.py ${T_MODULE}
      ${T_STUB_DIR}/${T_MODULE}.pyi)
  set_tests_properties(${T_MODULE}_docstrings PROPERTIES LABELS python
    ENVIRONMENT "PYTHONPATH=${T_MODULE_DIR};PYTHONDONTWRITEBYTECODE=1")
endfunction()

if(BUILD_GRAPH_CLIENT)
  add_stub_test(MODULE _lorengraph STUB_DIR ${PROJECT_SOURCE_DIR}/python-client-core/module
    MODULE_DIR ${LORENGRAPH_MODULE_DIR})
endif()
if(TARGET HalvernWrapper)
  add_stub_test(MODULE _halvern_py STUB_DIR ${PROJECT_SOURCE_DIR}/Halvern/HalvernWrapper
    MODULE_DIR $<TARGET_FILE_DIR:HalvernWrapper>)
endif()

add_test(NAME python_type_check
  COMMAND ${Python_EXECUTABLE} -m mypy --config-file ${PROJECT_SOURCE_DIR}/mypy.ini
    --cache-dir ${TYPE_CHECK_CACHE}/check
    ${PROJECT_SOURCE_DIR}/examples ${PROJECT_SOURCE_DIR}/Halvern/python/halvern
  WORKING_DIRECTORY ${PROJECT_SOURCE_DIR})
set_tests_properties(python_type_check PROPERTIES LABELS python)
