/*
 * Builds the whole dialog in its constructor: the title includes the installed version as text,
 * and each form row pairs a caption with a link label. The OK button closes it through accept().
 */
#include "ui/frame/about_dlg.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QVBoxLayout>

#include "ui/app/product.h"
#include "ui/log/status_bar.h"

namespace tessaly::ui {

CAboutDlg::CAboutDlg(uint32_t installedVersion, QWidget* parent) : QDialog(parent) {
  setWindowTitle(QString("%1 V%2").arg(kProductTitle, VersionText(installedVersion)));
  auto* form = new QFormLayout;
  // The address serves as both the label's visible text and the URL given to it.
  auto link = [this](const QUrl& url) {
    auto* label = new CMyLinkStatic(url.toString(), url, this);
    label->setStyleSheet("color: rgb(0,0,255); text-decoration: underline;");
    return label;
  };
  form->addRow("人工服务:", link(ServiceUrl()));
  form->addRow("软件更新:", link(UpdateUrl()));
  form->addRow("联系我们:", link(ContactUrl()));
  form->addRow("版权所有:", link(HomeUrl()));
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addWidget(buttons);
}

}  // namespace tessaly::ui
