# Runtime docstrings from the type stubs: one text for help() and for type checkers.
#
#   add_stub_docstrings(TARGET target STUB file.pyi HEADER name.h NAMESPACE ns)
#     Generates name.h (cmake/stub_docstrings.py) from the stub's docstrings, as constants in
#     namespace ns, rebuilt whenever the stub changes, and puts it on the target's include path
#     (PUBLIC: the module's entry point includes the registration header too).
function(add_stub_docstrings)
  cmake_parse_arguments(D "" "TARGET;STUB;HEADER;NAMESPACE" "" ${ARGN})
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/docstrings)
  set(header ${dir}/${D_HEADER})
  set(script ${PROJECT_SOURCE_DIR}/cmake/stub_docstrings.py)
  add_custom_command(OUTPUT ${header}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
    COMMAND ${Python_EXECUTABLE} ${script} ${D_STUB} ${header} ${D_NAMESPACE}
    DEPENDS ${D_STUB} ${script}
    COMMENT "Docstrings of ${D_HEADER} from the stub")
  target_sources(${D_TARGET} PRIVATE ${header})
  target_include_directories(${D_TARGET} PUBLIC ${dir})
endfunction()
