# Headers are included by their path from the top of the tree
# ("transport/scsi_pass_through.h"), so every include names its layer. A
# library sees only its own folder and those of the libraries it links, so an
# include that reaches up a layer fails to build: each library's include
# folder holds one link, named like the folder, to that folder alone.
function(velmar_layer_headers target folder)
  set(root ${CMAKE_BINARY_DIR}/layers/${target})
  set(link ${root}/${folder})
  if(NOT EXISTS ${link})
    get_filename_component(parent ${link} DIRECTORY)
    file(MAKE_DIRECTORY ${parent})
    file(CREATE_LINK ${CMAKE_SOURCE_DIR}/${folder} ${link} SYMBOLIC RESULT failed)
    if(failed)
      # No symbolic links here (Windows without the right to make them): the
      # whole tree is visible and only the layers' links keep includes honest.
      target_include_directories(${target} PUBLIC ${CMAKE_SOURCE_DIR})
      return()
    endif()
  endif()
  target_include_directories(${target} PUBLIC ${root})
endfunction()
