// The configuration program's own help viewer: the help pages shown in a text browser, so
// that help works on any desktop, with or without a web browser.
#pragma once

#include <QDialog>
#include <QPushButton>
#include <QTextBrowser>

#include <filesystem>

namespace vardel {

class frmHelpViewer : public QDialog {
  Q_OBJECT
 public:
  explicit frmHelpViewer(QWidget* parent = nullptr);

  /// Shows page (a help page of the program) and brings the viewer to the front.
  void ShowPage(const std::filesystem::path& page);
  QTextBrowser* txtPage() const { return txtPage_; }

 private:
  void txtPage_AnchorClicked(const QUrl& link);
  void cmdContents_Click();

  QTextBrowser* txtPage_ = nullptr;
  QPushButton* cmdBack_ = nullptr;
  QPushButton* cmdForward_ = nullptr;
};

}  // namespace vardel
