// SPDX-License-Identifier: GPL-3.0-or-later
// The writers of the report's formats, each from the figures of the jobs and
// the rows of each job (sorted by start, for the list of chips).
#pragma once

#include <ostream>
#include <vector>

#include "production/chip_record.h"
#include "report/job_figures.h"

struct ReportJob {
    JobFigures figures;
    std::vector<const ChipRecord*> rows;  // the job's rows, by start time
};

void WriteTextReport(const std::vector<ReportJob>& jobs, bool devices, std::ostream& out);
void WriteCsvReport(const std::vector<ReportJob>& jobs, bool devices, std::ostream& out);
void WriteJsonReport(const std::vector<ReportJob>& jobs, bool devices, std::ostream& out);
void WriteHtmlReport(const std::vector<ReportJob>& jobs, bool devices, std::ostream& out);
