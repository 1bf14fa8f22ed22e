// The settings window's form: its widgets, their layout and texts.
#pragma once

#include <QtCore/QCoreApplication>
#include <QtGui/QFont>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QFormLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMainWindow>
#include <QtWidgets/QWidget>

namespace Ui {

// Holds raw pointers to the form's widgets; they are unset until setupUi runs, and each widget is
// parented (through formLayoutWidget and root) to the window passed to setupUi, which owns and
// deletes them.
class SetupDialog {
 public:
  QWidget* root;
  QWidget* formLayoutWidget;
  QFormLayout* form_layout;
  QLabel* label_fullscreen;
  QCheckBox* is_fullscreen;
  QLabel* label_gpu;
  QComboBox* selection_gpu;
  QLabel* label_window_resolution;
  QComboBox* selection_window_resolution;
  QLabel* label_render_resolution;
  QComboBox* selection_render_resolution;
  QLabel* label_mouse_lock;
  QCheckBox* is_mouse_lock;
  QLabel* label_scene;
  QComboBox* selection_scene;
  QLabel* label_free_camera;
  QCheckBox* is_free_camera;
  QLabel* label_frustum_culling;
  QCheckBox* is_frustum_cullling;
  QDialogButtonBox* launch_box;

  // The window is fixed at 461 wide and at most 300 high. The rows must be built before
  // retranslateUi runs, because it dereferences every label and check box.
  void setupUi(QMainWindow* SetupDialog) {
    if (SetupDialog->objectName().isEmpty()) SetupDialog->setObjectName("SetupDialog");
    SetupDialog->resize(461, 300);
    SetupDialog->setMinimumSize(QSize(461, 0));
    SetupDialog->setMaximumSize(QSize(461, 300));
    SetupDialog->setBaseSize(QSize(461, 300));
    QFont font;
    font.setPointSize(8);
    font.setBold(false);
    font.setItalic(false);
    font.setWeight(50);
    font.setStyleStrategy(QFont::PreferDefault);
    SetupDialog->setFont(font);

    root = new QWidget(SetupDialog);
    root->setObjectName("root");
    formLayoutWidget = new QWidget(root);
    formLayoutWidget->setObjectName("formLayoutWidget");
    // root has no layout of its own, so the form is placed at a fixed 461 by 296 rectangle and
    // does not stretch with the window.
    formLayoutWidget->setGeometry(QRect(0, 0, 461, 296));
    form_layout = new QFormLayout(formLayoutWidget);
    form_layout->setObjectName("form_layout");
    form_layout->setRowWrapPolicy(QFormLayout::WrapLongRows);
    form_layout->setHorizontalSpacing(70);
    form_layout->setVerticalSpacing(15);
    form_layout->setContentsMargins(20, 20, 20, 0);

    // Each call puts a label in the label column and a widget in the field column of the given
    // row; rows 0 to 7 fix the order the player sees.
    AddRow(0, label_fullscreen, "label_fullscreen", is_fullscreen, "is_fullscreen");
    AddRow(1, label_gpu, "label_gpu", selection_gpu, "selection_gpu");
    AddRow(2, label_window_resolution, "label_window_resolution", selection_window_resolution,
           "selection_window_resolution");
    selection_window_resolution->setEnabled(true);
    AddRow(3, label_render_resolution, "label_render_resolution", selection_render_resolution,
           "selection_render_resolution");
    AddRow(4, label_mouse_lock, "label_mouse_lock", is_mouse_lock, "is_mouse_lock");
    AddRow(5, label_scene, "label_scene", selection_scene, "selection_scene");
    AddRow(6, label_free_camera, "label_free_camera", is_free_camera, "is_free_camera");
    AddRow(7, label_frustum_culling, "label_frustum_culling", is_frustum_cullling,
           "is_frustum_cullling");
    // Starts checked, matching the true default of frustum_culling in RuntimeSettings.
    is_frustum_cullling->setEnabled(true);
    is_frustum_cullling->setChecked(true);
    is_frustum_cullling->setAutoRepeat(false);

    launch_box = new QDialogButtonBox(formLayoutWidget);
    launch_box->setObjectName("launch_box");
    launch_box->setOrientation(Qt::Horizontal);
    launch_box->setStandardButtons(QDialogButtonBox::Cancel | QDialogButtonBox::Ok);
    launch_box->setCenterButtons(false);
    // The OK and Cancel buttons take the field column of row 8, with no label beside them.
    form_layout->setWidget(8, QFormLayout::FieldRole, launch_box);

    SetupDialog->setCentralWidget(root);
    retranslateUi(SetupDialog);
    // Connects child signals to window slots named on_<objectName>_<signal>, so it relies on the
    // object names set above.
    QMetaObject::connectSlotsByName(SetupDialog);
  }

  // The check boxes get empty texts because the label beside each carries its name.
  void retranslateUi(QMainWindow* SetupDialog) {
    SetupDialog->setWindowTitle(Translate("Runtime setup"));
    label_fullscreen->setText(Translate("Full screen"));
    is_fullscreen->setText(QString());
    label_gpu->setText(Translate("GPU"));
    label_window_resolution->setText(Translate("Window resolution"));
    label_render_resolution->setText(Translate("Render resolution"));
    label_mouse_lock->setText(Translate("Mouse lock"));
    is_mouse_lock->setText(QString());
    label_scene->setText(Translate("Scene"));
    label_free_camera->setText(Translate("Free camera"));
    is_free_camera->setText(QString());
    label_frustum_culling->setText(Translate("Frustum culling"));
    is_frustum_cullling->setText(QString());
  }

 private:
  // Looks the text up under the "SetupDialog" context; with no translation found, Qt returns the
  // text unchanged.
  static QString Translate(const char* text) {
    return QCoreApplication::translate("SetupDialog", text, nullptr);
  }

  // A template so one routine makes either a QCheckBox or a QComboBox; the pointer references
  // write the new widgets into the caller's members.
  template <class Field>
  void AddRow(int row, QLabel*& label, const char* label_name, Field*& field,
              const char* field_name) {
    label = new QLabel(formLayoutWidget);
    label->setObjectName(label_name);
    form_layout->setWidget(row, QFormLayout::LabelRole, label);
    field = new Field(formLayoutWidget);
    field->setObjectName(field_name);
    form_layout->setWidget(row, QFormLayout::FieldRole, field);
  }
};

}  // namespace Ui
