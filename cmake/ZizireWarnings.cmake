# Warnings on for every target of the project; errors when ZIZIRE_WERROR is set.
function(zizire_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow
    $<$<BOOL:${ZIZIRE_WERROR}>:-Werror>)
endfunction()
