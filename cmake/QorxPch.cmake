# Precompiled headers: three of them, each compiled once and reused by every target
# of its kind (REUSE_FROM), so that Qt's and GoogleTest's headers are parsed once
# per build instead of once per source file.
#
#   qorx_pch_core     Qt Core and the standard library: targets without Widgets
#   qorx_pch_widgets  the above and Qt Widgets: targets that link Qt6::Widgets
#   qorx_pch_tests    the above and GoogleTest: targets that link GoogleTest
#
# qorx_precompile_headers(), called at the end of the top CMakeLists.txt, gives
# every target of the project the one that fits what it links; nothing is to be
# done for a new library or test program. A target opts out with
#   set_target_properties(<target> PROPERTIES QORX_NO_PCH ON)
#
# GCC takes a precompiled header only when the macros its headers test are
# defined alike, and says so (-Winvalid-pch, an error with QORX_WERROR): that is
# why Qt Test's headers stay out (Qt Test defines QT_TESTCASE_SOURCEDIR per
# folder) and why targets with a visibility preset opt out.


set(QORX_PCH_CORE_HEADERS
  <QByteArray> <QCoreApplication> <QDateTime> <QDir> <QElapsedTimer> <QFile> <QFileInfo>
  <QHash> <QList> <QLocale> <QMap> <QObject> <QPointer> <QRegularExpression> <QString>
  <QStringList> <QThread> <QTimer> <QUrl> <QVariant>
  <algorithm> <atomic> <functional> <memory> <mutex> <optional> <stdexcept> <utility> <vector>)
set(QORX_PCH_WIDGETS_HEADERS
  ${QORX_PCH_CORE_HEADERS}
  <QAction> <QApplication> <QComboBox> <QDialog> <QGridLayout> <QHBoxLayout> <QHeaderView>
  <QLabel> <QLineEdit> <QMessageBox> <QPlainTextEdit> <QPushButton> <QScreen> <QTabWidget>
  <QTableView> <QVBoxLayout> <QWidget>)
set(QORX_PCH_TESTS_HEADERS
  ${QORX_PCH_WIDGETS_HEADERS}
  <QJsonArray> <QJsonDocument> <QJsonObject> <QProcess> <QTabBar> <QTemporaryDir>
  <gtest/gtest.h>)

if(QORX_PCH)
  set(_qorx_pch_stub ${CMAKE_BINARY_DIR}/qorx_pch_stub.cpp)
  file(CONFIGURE OUTPUT ${_qorx_pch_stub} CONTENT "// The precompiled header's own source.\n")
  add_library(qorx_pch_core OBJECT ${_qorx_pch_stub})
  set_target_properties(qorx_pch_core PROPERTIES AUTOMOC OFF AUTORCC OFF)
  target_link_libraries(qorx_pch_core PRIVATE Qt6::Core)
  target_precompile_headers(qorx_pch_core PRIVATE ${QORX_PCH_CORE_HEADERS})

  add_library(qorx_pch_widgets OBJECT ${_qorx_pch_stub})
  set_target_properties(qorx_pch_widgets PROPERTIES AUTOMOC OFF AUTORCC OFF)
  target_link_libraries(qorx_pch_widgets PRIVATE Qt6::Widgets)
  target_precompile_headers(qorx_pch_widgets PRIVATE ${QORX_PCH_WIDGETS_HEADERS})

  if(QORX_BUILD_TESTS)
    add_library(qorx_pch_tests OBJECT ${_qorx_pch_stub})
    set_target_properties(qorx_pch_tests PROPERTIES AUTOMOC OFF AUTORCC OFF)
    target_link_libraries(qorx_pch_tests PRIVATE Qt6::Widgets GTest::gtest)
    target_precompile_headers(qorx_pch_tests PRIVATE ${QORX_PCH_TESTS_HEADERS})
  endif()
endif()

# Every target defined under `dir`.
function(_qorx_targets_under dir out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    _qorx_targets_under(${sub} more)
    list(APPEND targets ${more})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

# What `target` compiles against: what it links, and what those pass on to the
# targets linking them (not what they link privately).
function(_qorx_link_closure target out)
  get_target_property(queue ${target} LINK_LIBRARIES)
  set(seen ${target})
  while(queue)
    list(POP_FRONT queue t)
    if(t IN_LIST seen OR NOT TARGET ${t})
      continue()
    endif()
    list(APPEND seen ${t})
    get_target_property(imported ${t} IMPORTED)
    if(imported)
      continue()
    endif()
    get_target_property(libs ${t} INTERFACE_LINK_LIBRARIES)
    foreach(lib IN LISTS libs)
      if(TARGET ${lib})
        list(APPEND queue ${lib})
      endif()
    endforeach()
  endwhile()
  set(${out} ${seen} PARENT_SCOPE)
endfunction()

function(qorx_precompile_headers)
  if(NOT QORX_PCH)
    return()
  endif()
  _qorx_targets_under(${PROJECT_SOURCE_DIR} targets)
  foreach(t IN LISTS targets)
    get_target_property(type ${t} TYPE)
    if(NOT type MATCHES "^(STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY|EXECUTABLE)$"
       OR t MATCHES "^qorx_pch_")
      continue()
    endif()
    get_target_property(no_pch ${t} QORX_NO_PCH)
    get_target_property(visibility ${t} CXX_VISIBILITY_PRESET)
    if(no_pch OR visibility)
      continue()
    endif()
    _qorx_link_closure(${t} closure)
    set(donor)
    if(TARGET qorx_pch_tests AND (GTest::gtest IN_LIST closure OR GTest::gmock IN_LIST closure))
      set(donor qorx_pch_tests)
    elseif(Qt6::Widgets IN_LIST closure)
      set(donor qorx_pch_widgets)
    elseif(closure MATCHES "(^|;)Qt6::")
      set(donor qorx_pch_core)
    endif()
    if(donor)
      target_precompile_headers(${t} REUSE_FROM ${donor})
    endif()
  endforeach()
endfunction()
