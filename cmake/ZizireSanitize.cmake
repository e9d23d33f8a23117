# libzizire loads lxfilo with dlopen by its bare name, found through
# libzizire's RUNPATH ($ORIGIN). Under AddressSanitizer the dlopen runs from
# the sanitizer's runtime, whose search path lacks that folder, so an
# executable of a sanitizer build links lxfilo itself: libzizire's dlopen then
# finds the loaded one by its SONAME. --no-as-needed keeps the link when the
# executable calls nothing of lxfilo directly. Nothing happens in other builds.
function(zizire_link_lxfilo_for_sanitizers target)
  if(ZIZIRE_SANITIZE AND NOT WIN32)
    target_link_libraries(${target} PRIVATE lxfilo)
    target_link_options(${target} PRIVATE -Wl,--no-as-needed)
  endif()
endfunction()
