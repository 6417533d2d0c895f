// Process list and termination part of the data module. (Placeholder until the dataset layer lands.)
#include "DModule.h"

void TDM::CreateProcessComponents()
{
}

void TDM::RequeryQuery(db::TDataSet *)
{
}

void TDM::GetSortString(grid::TDBGridEh *, QString &SortText)
{
    SortText.clear();
}

void TDM::KillCurrentProcess()
{
}

void TDM::KillBlockingProcesses()
{
}
