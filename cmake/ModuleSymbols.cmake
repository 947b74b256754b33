# cmake -DNM=... -DOUTPUT=... -DMODULES="a.so;b.so" -P ModuleSymbols.cmake
# Writes the linker's dynamic list of every symbol the modules define or use:
# what a program that opens them exports (the rest of its symbols stay its own).
set(names "")
foreach(module IN LISTS MODULES)
  execute_process(COMMAND ${NM} -D -P ${module} OUTPUT_VARIABLE table RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "nm failed on ${module}")
  endif()
  string(REGEX MATCHALL "(^|\n)[^ \n@]+" found "${table}")
  list(TRANSFORM found STRIP)
  list(APPEND names ${found})
endforeach()
list(REMOVE_DUPLICATES names)
list(SORT names)
list(JOIN names ";\n  " body)
set(text "{\n  ${body};\n};\n")
# Unchanged text keeps the file's time, so the programs do not link again.
if(EXISTS ${OUTPUT})
  file(READ ${OUTPUT} old)
endif()
if(NOT old STREQUAL text)
  file(WRITE ${OUTPUT} "${text}")
endif()
