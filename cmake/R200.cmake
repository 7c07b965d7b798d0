# Shared build settings and the helper that adds a test.

# Warnings and (optionally) sanitizers, carried by every target of the project.
add_library(r200_build_options INTERFACE)
add_library(R200::build_options ALIAS r200_build_options)
target_compile_options(r200_build_options INTERFACE -Wall -Wextra -Wpedantic -Wno-missing-field-initializers)
target_compile_definitions(r200_build_options INTERFACE
  QT_NO_KEYWORDS QT_USE_QSTRINGBUILDER)
if(R200_SANITIZE)
  target_compile_options(r200_build_options INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  target_link_options(r200_build_options INTERFACE -fsanitize=address,undefined)
endif()

# What every test's sanitizers are told: stop at the first error, report leaks (except those
# inside the libraries that tests/lsan.supp names), print UBSan's stack. The sanitizers print
# the stack of what they find; Qt Test's own crash handler would only wait on a debugger.
set(R200_SANITIZER_ENV
    "ASAN_OPTIONS=detect_leaks=1:abort_on_error=1"
    "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/lsan.supp:print_suppressions=0"
    "UBSAN_OPTIONS=print_stacktrace=1"
    "QTEST_DISABLE_STACK_DUMP=1")

# r200_add_test(<name> SOURCES <files...> LIBS <targets...> [DATABASE])
# Builds a Qt Test executable and registers it with CTest. Widgets run on the offscreen
# platform in Brazilian Portuguese, whatever the machine says. DATABASE marks suites that
# need the private PostgreSQL instance that scripts/test.sh starts (label "db").
function(r200_add_test name)
  cmake_parse_arguments(ARG "DATABASE" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE Qt6::Test R200::build_options ${ARG_LIBS})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests/common)
  add_test(NAME ${name} COMMAND ${name})
  # A test function may take as long as CTest gives the whole suite: the long-report suites
  # pass Qt Test's own 5 minutes on a busy machine under the sanitizers.
  set(env "QT_QPA_PLATFORM=offscreen" "LANG=pt_BR.UTF-8" "TZ=America/Sao_Paulo" ${R200_SANITIZER_ENV}
          "QTEST_FUNCTION_TIMEOUT=570000")
  set_tests_properties(${name} PROPERTIES ENVIRONMENT "${env}" TIMEOUT 600)
  if(ARG_DATABASE)
    set_tests_properties(${name} PROPERTIES LABELS db)
  endif()
endfunction()
