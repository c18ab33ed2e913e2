# Debian's hardening for the programs that may be packaged: fortified libc calls, stack
# protector, read-only relocations bound at start, position-independent executables.
# Not in sanitizer builds (their runtimes intercept the same calls and want their own
# code generation) and not in the Windows cross build (ELF-only flags). Fortification
# needs the optimizer: without it glibc warns, and warnings are errors here.
include_guard(GLOBAL)

if(NOT Q7N4_SANITIZE AND NOT WIN32)
  include(CheckPIESupported)
  check_pie_supported(LANGUAGES CXX)
  set(CMAKE_POSITION_INDEPENDENT_CODE ON)
  add_compile_options($<$<NOT:$<CONFIG:Debug>>:-U_FORTIFY_SOURCE>
                      $<$<NOT:$<CONFIG:Debug>>:-D_FORTIFY_SOURCE=2> -fstack-protector-strong)
  add_link_options(-Wl,-z,relro -Wl,-z,now)
endif()
