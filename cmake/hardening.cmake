# Debian's hardening flags (dpkg-buildflags with hardening=+all, without
# the ones that only apply to C): stack protector, fortified calls where
# the code is optimised, position-independent executables, a read-only GOT
# bound at start-up. SMFCARVE_HARDEN=OFF leaves them out.
option(SMFCARVE_HARDEN "Build with Debian's hardening flags" ON)
if(SMFCARVE_HARDEN AND NOT WIN32
   AND CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  add_compile_options(-fstack-protector-strong)
  # The sanitizers replace the checked functions themselves; fortified
  # wrappers would hide calls from them.
  if(NOT SMFCARVE_SANITIZE AND NOT SMFCARVE_FUZZ
     AND NOT CMAKE_CXX_FLAGS MATCHES "-fsanitize")
    add_compile_options($<$<NOT:$<CONFIG:Debug>>:-U_FORTIFY_SOURCE>
                        $<$<NOT:$<CONFIG:Debug>>:-D_FORTIFY_SOURCE=2>)
  endif()
  # A static executable (the cross toolchains) has no GOT to protect and is
  # not made position-independent.
  if(NOT static_executables)
    # -fPIE, not the -fPIC that POSITION_INDEPENDENT_CODE gives the core
    # library: calls inside it stay direct and can be inlined.
    add_compile_options(-fPIE)
    add_link_options(-pie -Wl,-z,relro -Wl,-z,now)
  endif()
endif()
