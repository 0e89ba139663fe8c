#include "driver/table_open.h"

#include "driver/table_path.h"

bool OpenTableSource(MapiTableSource& source, const DriverSession& session, const char* path) {
  ResolvedTable table;
  HRESULT hr = ResolveTablePath(session.session.get(), session.addressBook.get(), path,
                                session.silent, table);
  source.SetLastResult(hr);
  source.name = std::move(table.name);
  if (FAILED(hr) || !table.container) return false;
  if (!source.Attach(std::move(table.store), std::move(table.container), table.kind,
                     session.addressBook.get()))
    return false;
  // A MAPI without forms (no support for them) defines no form fields; a form manager that
  // failed to open otherwise leaves a folder's form-defined fields unknown.
  const HRESULT forms = session.formManagerResult;
  hr = source.Kind() == kTableFolder && FAILED(forms) && forms != MAPI_E_NO_SUPPORT
           ? forms
           : source.CollectForms(session.formManager.get());
  if (FAILED(hr)) {
    source.SetLastResult(hr);
    return false;
  }
  return true;
}
