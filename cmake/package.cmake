# The library as an installed package: `cmake --install` puts each layer's
# library and its public headers under the prefix, with an exported CMake
# package (find_package(wavamp CONFIG) gives wavamp::<layer>, each carrying
# its include directory and the layers it depends on) and a pkg-config file.
# Each layer's CMakeLists.txt installs its own headers; the libraries are
# listed here, in the order they depend on each other.
include(CMakePackageConfigHelpers)

set(WAVAMP_LAYERS jobenv recformat recio packing recfile)

foreach(layer ${WAVAMP_LAYERS})
  # The headers need C++20 (std::span, concepts) in every program that
  # includes them; the library files are named for the project, so that
  # an install into /usr/local does not take generic names.
  target_compile_features(${layer} PUBLIC cxx_std_20)
  set_target_properties(${layer} PROPERTIES OUTPUT_NAME wavamp_${layer})
endforeach()

install(TARGETS ${WAVAMP_LAYERS} EXPORT wavampTargets
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
        INCLUDES DESTINATION ${WAVAMP_INSTALL_INCLUDEDIR})

set(WAVAMP_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/wavamp)
install(EXPORT wavampTargets NAMESPACE wavamp:: DESTINATION ${WAVAMP_CMAKEDIR})
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/wavampConfig.cmake.in
                              ${CMAKE_CURRENT_BINARY_DIR}/wavampConfig.cmake
                              INSTALL_DESTINATION ${WAVAMP_CMAKEDIR})
# 1.x programs build against any 1.y library.
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/wavampConfigVersion.cmake
                                 COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/wavampConfig.cmake
              ${CMAKE_CURRENT_BINARY_DIR}/wavampConfigVersion.cmake
        DESTINATION ${WAVAMP_CMAKEDIR})

# pkg-config: -std=c++20, which the headers need, and every layer's library, the top layer first, as a static link
# wants them.
set(WAVAMP_PC_LIBS "")
foreach(layer ${WAVAMP_LAYERS})
  set(WAVAMP_PC_LIBS "-lwavamp_${layer} ${WAVAMP_PC_LIBS}")
endforeach()
string(STRIP "${WAVAMP_PC_LIBS}" WAVAMP_PC_LIBS)
# The prefix is found from the file's own place (pcfiledir), so that the file
# holds whichever prefix the project is installed under (cmake --install
# --prefix DIR) and stays right when the tree is moved.
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
  set(WAVAMP_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
else()
  set(WAVAMP_PC_PREFIX "\${pcfiledir}")
  string(REPLACE "/" ";" pc_parts "${CMAKE_INSTALL_LIBDIR}/pkgconfig")
  foreach(part ${pc_parts})
    string(APPEND WAVAMP_PC_PREFIX "/..")
  endforeach()
endif()
configure_file(${CMAKE_CURRENT_LIST_DIR}/wavamp.pc.in ${CMAKE_CURRENT_BINARY_DIR}/wavamp.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/wavamp.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
