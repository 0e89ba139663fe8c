#include "driver/table_open.h"

#include "driver/table_path.h"

bool OpenTableSource(MapiTableSource& source, LPMAPISESSION session, LPADRBOOK addressBook,
                     LPMAPIFORMMGR formManager, const char* path, LONG silent) {
  ResolvedTable table;
  HRESULT hr = ResolveTablePath(session, addressBook, path, silent, table);
  source.SetLastResult(hr);
  source.name = std::move(table.name);
  if (FAILED(hr) || !table.container) return false;
  if (!source.Attach(std::move(table.store), std::move(table.container), table.kind, addressBook)) return false;
  hr = source.CollectForms(formManager);
  if (FAILED(hr)) {
    source.SetLastResult(hr);
    return false;
  }
  return true;
}
