/*
 * Runs at most one help viewer process at a time. IsRunning also reaps: it drops the process
 * object once that process has ended, and both Open and End go through it.
 */
#include "view/HelpViewer.h"

CHelpViewer::~CHelpViewer()
{
    End();
}

bool CHelpViewer::IsRunning()
{
    if (!m_process)
        return false;
    if (m_process->IsRunning())
        return true;
    m_process->Wait(0); // reaps the ended viewer
    m_process.reset();
    return false;
}

bool CHelpViewer::Open(const std::string& path)
{
    if (IsRunning())
        return false;
    auto viewer = std::make_unique<process::CProcess>();
    process::StartInfo info;
    info.program = m_program;
    info.args = {path};
    if (!viewer->Start(info))
        return false;
    m_process = std::move(viewer);
    return true;
}

void CHelpViewer::End()
{
    if (IsRunning())
        m_process->Terminate();
    m_process.reset();
}
