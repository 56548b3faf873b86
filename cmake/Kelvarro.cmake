# One library per source folder: every .cpp below the folder is compiled in, so adding a file
# needs no edit here. A folder without sources yet becomes an interface library.
set(KELVARRO_WARNINGS -Wall -Wextra -Wpedantic)
# Every target of ours compiles with KELVARRO_WARNINGS, so with this on a new warning fails the build.
option(KELVARRO_WERROR "Treat compiler warnings in our own targets as errors" OFF)
if(KELVARRO_WERROR)
  list(APPEND KELVARRO_WARNINGS -Werror)
endif()

# Headers nearly every file includes, parsed once per target instead of once per file: the
# optimized sanitizer build spends a large share of its time on them.
option(KELVARRO_PCH "Precompile the headers every target uses" ON)
set(KELVARRO_PCH_CORE <QByteArray> <QDateTime> <QDir> <QFile> <QFileInfo> <QJsonArray> <QJsonDocument>
    <QJsonObject> <QList> <QObject> <QString> <QStringList> <QUrl> <QUuid>
    <algorithm> <functional> <memory> <mutex> <optional> <stop_token> <thread> <vector>)
set(KELVARRO_PCH_QUICK <QQmlEngine> <QQuickItem> <QQuickWindow>)
set(KELVARRO_PCH_TEST <gtest/gtest.h> <gmock/gmock.h>)

# `deps`: the target's own dependencies; Qt Quick's headers come in where they lead to the views.
function(kelvarro_precompile target deps)
  if(NOT KELVARRO_PCH)
    return()
  endif()
  set(headers ${KELVARRO_PCH_CORE})
  if(deps MATCHES "kelvarro_ui_|Qt6::Quick")
    list(APPEND headers ${KELVARRO_PCH_QUICK})
  endif()
  list(APPEND headers ${ARGN})
  target_precompile_headers(${target} PRIVATE ${headers})
endfunction()

# PUBLIC: what the library's headers expose (its users compile against those too); PRIVATE: what
# only its .cpp files use. A library under src/ sees its own folder and what it links, nothing else:
# its include folder holds one link, to its own source folder, so `#include "store/AppStore.h"`
# does not compile in a library that does not link the store, directly or through a PUBLIC link.
function(kelvarro_library name)
  cmake_parse_arguments(ARG "" "" "PUBLIC;PRIVATE" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  list(FILTER sources EXCLUDE REGEX "/main\\.cpp$")
  set(cpp ${sources})
  list(FILTER cpp INCLUDE REGEX "\\.cpp$")
  set(own_include "")
  file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR}/src ${CMAKE_CURRENT_SOURCE_DIR})
  if(NOT folder MATCHES "^\\.\\.")
    set(own_include ${PROJECT_BINARY_DIR}/include/${name})
    get_filename_component(parent ${own_include}/${folder} DIRECTORY)
    file(MAKE_DIRECTORY ${parent})
    file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR} ${own_include}/${folder} SYMBOLIC)
  endif()
  if(cpp)
    add_library(${name} STATIC ${sources})
    if(own_include)
      target_include_directories(${name} PUBLIC ${own_include})
    endif()
    target_link_libraries(${name} PUBLIC ${ARG_PUBLIC})
    target_link_libraries(${name} PRIVATE ${ARG_PRIVATE})
    target_compile_options(${name} PRIVATE ${KELVARRO_WARNINGS})
    kelvarro_precompile(${name} "${ARG_PUBLIC};${ARG_PRIVATE}")
  else()
    add_library(${name} INTERFACE)
    if(own_include)
      target_include_directories(${name} INTERFACE ${own_include})
    endif()
    target_link_libraries(${name} INTERFACE ${ARG_PUBLIC} ${ARG_PRIVATE})
  endif()
endfunction()

# One GoogleTest executable per test folder: every *_test.cpp in it.
# OWN_MAIN: the folder brings its own main (the UI tests need a QApplication).
function(kelvarro_test name)
  cmake_parse_arguments(ARG "OWN_MAIN" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  if(NOT sources)
    return()
  endif()
  add_executable(${name} ${sources})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock)
  if(NOT ARG_OWN_MAIN)
    target_link_libraries(${name} PRIVATE GTest::gtest_main)
  endif()
  target_compile_options(${name} PRIVATE ${KELVARRO_WARNINGS})
  kelvarro_precompile(${name} "${ARG_DEPS}" ${KELVARRO_PCH_TEST})
  target_compile_definitions(${name} PRIVATE
      KELVARRO_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
      KELVARRO_BINARY_DIR="${PROJECT_BINARY_DIR}")
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 120 PROPERTIES TIMEOUT 600)
endfunction()

# A UI folder as the QML module `uri`: its QML files (and pictures) land in the library's
# resources under their paths below the folder (qrc:/ui/shell/MainWindow.qml), its C++ types marked
# QML_ELEMENT join the module, and qmllint and the QML compiler check its names.
# SINGLETONS: the folder's QML singletons. EXCLUDE: a subfolder that is a module of its own.
function(kelvarro_qml_module target uri)
  cmake_parse_arguments(ARG "" "EXCLUDE" "SINGLETONS;DEPENDENCIES" ${ARGN})
  file(GLOB_RECURSE qml CONFIGURE_DEPENDS RELATIVE ${CMAKE_CURRENT_SOURCE_DIR}
       ${CMAKE_CURRENT_SOURCE_DIR}/*.qml ${CMAKE_CURRENT_SOURCE_DIR}/*.js)
  file(GLOB_RECURSE pictures CONFIGURE_DEPENDS RELATIVE ${CMAKE_CURRENT_SOURCE_DIR}
       ${CMAKE_CURRENT_SOURCE_DIR}/*.png ${CMAKE_CURRENT_SOURCE_DIR}/*.svg)
  if(ARG_EXCLUDE)
    list(FILTER qml EXCLUDE REGEX "^${ARG_EXCLUDE}/")
    list(FILTER pictures EXCLUDE REGEX "^${ARG_EXCLUDE}/")
  endif()
  foreach(file ${ARG_SINGLETONS})
    set_source_files_properties(${file} PROPERTIES QT_QML_SINGLETON_TYPE TRUE)
  endforeach()
  qt_add_qml_module(${target}
      URI ${uri}
      VERSION 1.0
      RESOURCE_PREFIX /
      NO_PLUGIN
      QML_FILES ${qml}
      RESOURCES ${pictures}
      DEPENDENCIES QtQuick ${ARG_DEPENDENCIES})
  # Our modules' roots, for qmllint and the QML compiler: build/src holds ui/<folder>/qmldir.
  set_property(TARGET ${target} APPEND PROPERTY QT_QML_IMPORT_PATH ${PROJECT_BINARY_DIR}/src)
endfunction()
