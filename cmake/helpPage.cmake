# quendral_help_page_beside(target): keeps a copy of data/help in the directory of `target`, where the window
# looks for its help page first. Each page is its own build output, so an edit reaches the build tree at the
# next build whether or not the executable relinks.
function(quendral_help_page_beside target)
    file(GLOB sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/data/help/*)
    set(copies)
    foreach(source IN LISTS sources)
        get_filename_component(name ${source} NAME)
        set(copy ${CMAKE_CURRENT_BINARY_DIR}/help/${name})
        add_custom_command(OUTPUT ${copy} COMMAND ${CMAKE_COMMAND} -E copy ${source} ${copy} DEPENDS ${source}
            COMMENT "Copying help/${name} beside ${target}" VERBATIM)
        list(APPEND copies ${copy})
    endforeach()
    add_custom_target(${target}_help_page DEPENDS ${copies})
    add_dependencies(${target} ${target}_help_page)
endfunction()
